import { PageTitle } from './PageTitle';

export default function Stil() {
  return <PageTitle route="stil" />;
}
