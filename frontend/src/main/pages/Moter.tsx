import { PageTitle } from './PageTitle';

export default function Moter() {
  return <PageTitle route="moter" />;
}
