// Addresses the voice screens link to; each can be replaced at build time through the environment
// variable named beside it.
const env = (import.meta as unknown as { env?: Record<string, string | undefined> }).env ?? {};

/** The cloud provider's page of service accounts, where the credentials file is made. */
export const GOOGLE_SERVICE_ACCOUNTS_URL =
  env.VITE_VELMS_GOOGLE_SERVICE_ACCOUNTS_URL || 'https://console.cloud.google.com/iam-admin/serviceaccounts';
