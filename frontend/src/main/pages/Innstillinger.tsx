import { PageTitle } from './PageTitle';

export default function Innstillinger() {
  return <PageTitle route="innstillinger" />;
}
