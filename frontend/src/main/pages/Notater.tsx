import { PageTitle } from './PageTitle';

export default function Notater() {
  return <PageTitle route="notater" />;
}
