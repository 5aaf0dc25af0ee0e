import { PageTitle } from './PageTitle';

export default function AdvancedSettings() {
  return <PageTitle route="avansert" />;
}
