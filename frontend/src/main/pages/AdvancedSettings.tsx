import { AdvancedSettings } from '../../advanced/AdvancedSettings';

export default function AdvancedSettingsPage() {
  return <AdvancedSettings />;
}
