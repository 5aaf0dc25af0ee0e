import { PageTitle } from './PageTitle';

export default function Vovediz() {
  return <PageTitle route="vovediz" />;
}
