// The product's web site and support address; a build can set others through the environment
// (VITE_KVISLA_WEBSITE, VITE_KVISLA_SUPPORT_EMAIL).
export const website: string = import.meta.env.VITE_KVISLA_WEBSITE || 'https://kvisla.brattelidan.no';
export const supportEmail: string = import.meta.env.VITE_KVISLA_SUPPORT_EMAIL || 'support@brattelidan.no';
// The web app the phone row links to (VITE_KVISLA_WEB_APP).
export const webApp: string = import.meta.env.VITE_KVISLA_WEB_APP || website + '/app';
// The assistant's page that adds a custom connector (VITE_KVISLA_CONNECTOR_PAGE).
export const connectorSettingsPage: string = import.meta.env.VITE_KVISLA_CONNECTOR_PAGE || 'https://claude.ai/settings/connectors';
