/*
 * Gathers the build's macros into one struct of views; they point at string literals and so stay
 * valid for the whole run.
 */
#include "4_product/kalender/oauth_settings.hpp"
#include "kv_settings/kalender_oauth.hpp"  // the build settings this file reads

// Set by the build (src/4_product/kalender/oauth.cmake).
#ifndef KVISLA_KALENDER_MICROSOFT_CLIENT_ID
#define KVISLA_KALENDER_MICROSOFT_CLIENT_ID ""
// The guard tests the Microsoft id alone: a build that defines it must define the other seven too,
// or the function below does not compile.
#define KVISLA_KALENDER_GOOGLE_CLIENT_ID ""
#define KVISLA_KALENDER_GOOGLE_CLIENT_SECRET ""
#define KVISLA_KALENDER_MICROSOFT_LOGIN "https://login.microsoftonline.com"
#define KVISLA_KALENDER_GRAPH "https://graph.microsoft.com"
#define KVISLA_KALENDER_GOOGLE_ACCOUNTS "https://accounts.google.com"
#define KVISLA_KALENDER_GOOGLE_OAUTH "https://oauth2.googleapis.com"
#define KVISLA_KALENDER_GOOGLE_APIS "https://www.googleapis.com"
#endif

namespace kvisl::kalender {

BuildCalendarSettings build_calendar_settings() {
  // The values follow the struct's member order; all are string views, so a swapped pair would
  // still compile.
  return BuildCalendarSettings{KVISLA_KALENDER_MICROSOFT_CLIENT_ID, KVISLA_KALENDER_GOOGLE_CLIENT_ID,
                               KVISLA_KALENDER_GOOGLE_CLIENT_SECRET, KVISLA_KALENDER_MICROSOFT_LOGIN,
                               KVISLA_KALENDER_GRAPH,               KVISLA_KALENDER_GOOGLE_ACCOUNTS,
                               KVISLA_KALENDER_GOOGLE_OAUTH,        KVISLA_KALENDER_GOOGLE_APIS};
}

}  // namespace kvisl::kalender
