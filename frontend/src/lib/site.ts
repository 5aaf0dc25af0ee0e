// The product's web site and support address; a build can set others through the environment
// (VITE_KVISLA_WEBSITE, VITE_KVISLA_SUPPORT_EMAIL).
export const website: string = import.meta.env.VITE_KVISLA_WEBSITE || 'https://kvisla.brattelidan.no';
export const supportEmail: string = import.meta.env.VITE_KVISLA_SUPPORT_EMAIL || 'support@brattelidan.no';
