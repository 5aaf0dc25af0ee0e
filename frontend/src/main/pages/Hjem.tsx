import { PageTitle } from './PageTitle';

export default function Hjem() {
  return <PageTitle route="hjem" />;
}
