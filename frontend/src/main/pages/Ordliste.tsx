import { PageTitle } from './PageTitle';

export default function Ordliste() {
  return <PageTitle route="ordliste" />;
}
