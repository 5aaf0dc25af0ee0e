/*
 * Builds a complete HTTP/1.1 answer, headers plus one self-contained HTML page, and writes it to a
 * connected socket. A page number picks a row of a text table, a language choice picks two of its
 * four columns, and the head is made from the size of the finished body. Sending reads the shared
 * language flag once per page, while the function that returns the bytes takes the language as an
 * argument.
 */
#include "4_product/kalender/callback_page.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

namespace kvisl::kalender {

// Atomic because a connect can store it while a blocking worker is sending a page.
std::atomic<bool> callback_pages_norwegian{false};

namespace {

struct PageText {
  std::string_view en_title, en_text, nb_title, nb_text;
};

// The rows stand in the order of the CallbackPage enumerators, because the enum value is the
// index: CalendarConnected is 5 and takes the sixth row. The two lists must change together.
constexpr PageText kPages[] = {
    {"You're signed in", "You can close this tab and go back to Kvisla.", "Du er logget inn",
     "Du kan lukke denne fanen og gå tilbake til Kvisla."},
    {"Sign-in didn't work", "Go back to Kvisla and try again.", "Innloggingen gikk ikke",
     "Gå tilbake til Kvisla og prøv på nytt."},
    {"Sign-in was cancelled", "Go back to Kvisla if you want to try again.", "Innloggingen ble avbrutt",
     "Gå tilbake til Kvisla hvis du vil prøve igjen."},
    {"This link has expired", "Start signing in again from Kvisla.", "Denne lenken er gammel",
     "Start innloggingen på nytt fra Kvisla."},
    {"Not found", "This page doesn't exist.", "Ikke funnet", "Denne siden finnes ikke."},
    {"Your calendar is connected", "You can close this tab and go back to Kvisla.", "Kalenderen er koblet til",
     "Du kan lukke denne fanen og gå tilbake til Kvisla."},
    {"The calendar wasn't connected", "Go back to Kvisla and try again.", "Kalenderen ble ikke koblet til",
     "Gå tilbake til Kvisla og prøv på nytt."},
    {"The connection was cancelled", "Go back to Kvisla if you want to try again.", "Tilkoblingen ble avbrutt",
     "Gå tilbake til Kvisla hvis du vil prøve igjen."},
};

// A status outside these three still gives a well-formed status line, for example "HTTP/1.1 500
// Error".
std::string_view reason(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    default: return "Error";
  }
}

// The texts go into the HTML unescaped, which works because they are constants of the table
// without "<" or "&". Text from a request must not be put in this way.
std::string page_body(CallbackPage page, bool norwegian) {
  const PageText& t = kPages[static_cast<std::size_t>(page)];
  const std::string_view title = norwegian ? t.nb_title : t.en_title;
  const std::string_view text = norwegian ? t.nb_text : t.en_text;
  // Doubled braces come out as the single braces of the CSS. The plain pairs are filled in order:
  // language, title for the tab, title again for the heading, text.
  return fmt::format(
      "<!doctype html><html lang=\"{}\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width\"><title>{} · Kvisla</title><style>body{{margin:0;min-height:100vh;"
      "display:grid;place-items:center;font:16px/1.5 -apple-system,BlinkMacSystemFont,system-ui,sans-serif;"
      "background:#f5f4ef;color:#1c1f1c}}main{{max-width:26rem;padding:2rem;text-align:center}}h1{{font-size:"
      "1.3rem;font-weight:600;margin:0 0 .4rem}}p{{margin:0;color:#5b605b}}@media (prefers-color-scheme:dark)"
      "{{body{{background:#141614;color:#ecefea}}p{{color:#a6aba5}}}}</style></head><body><main><h1>{}</h1>"
      "<p>{}</p></main></body></html>",
      norwegian ? "nb" : "en", title, title, text);
}

// The length counts bytes, not characters: "å" is two bytes in UTF-8. A wrong count would make the
// browser cut the page or wait for more.
std::string page_head(std::uint16_t status, std::size_t length) {
  // The policy blocks every load and allows inline style only, which the page's style block needs;
  // an added script or image would not run or load.
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\n"
      "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\nConnection: close\r\n\r\n",
      status, reason(status), length);
}

base::Result<void, std::error_code> write_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // One send may take only part of the bytes: if 600 of 1000 go, the next round sends the last
    // 400. MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE, which by default
    // ends the process.
    const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      // An interrupted send has taken nothing, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return base::err(std::error_code(errno, std::generic_category()));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::string callback_page_bytes(std::uint16_t status, CallbackPage page, bool norwegian) {
  const std::string body = page_body(page, norwegian);
  return page_head(status, body.size()) + body;
}

base::Result<void, std::error_code> send_callback_page(int socket, std::uint16_t status, CallbackPage page) {
  const std::string body = page_body(page, callback_pages_norwegian.load());
  // The temporary head string lives until write_all returns, so the view of it stays valid.
  if (auto head = write_all(socket, page_head(status, body.size())); !head) return head;
  if (auto written = write_all(socket, body); !written) return written;
  (void)::shutdown(socket, SHUT_RDWR);
  return {};
}

}  // namespace kvisl::kalender
