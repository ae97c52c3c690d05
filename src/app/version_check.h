#pragma once
// Fetching the latest version text from the maker's web site.
//
// The check is strict about what it accepts: HTTPS only (a redirect to a less
// safe scheme is refused), certificate checks on, a time-out for connecting
// and for each wait for data, and a small cap on the body. An answer that is
// not a version text (an error status, an HTML page, several lines, anything
// long) is a failed check, never taken for a new version.
#include <optional>

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace lw {

struct UpdateFetchOptions {
  int timeout_ms = 5000;          // connecting, and each wait for data
  qint64 max_body_bytes = 4096;   // a version file is a few bytes
  // Test seam: also allow plain http to 127.0.0.1 (a local test server).
  bool allow_loopback_http = false;
  // Test seam: certificates trusted besides the system's (a local HTTPS test
  // server's own). Empty in the program.
  QList<QSslCertificate> extra_ca_certificates;
};

// Whether the check may ask this address at all: https with a host; with the
// test seam also http://127.0.0.1.
bool update_url_allowed(const QUrl& url, bool allow_loopback_http);

// Whether the check follows a redirect from `from` to `to` (resolved against
// `from`): the target must be an address the check may ask, and never less
// safe than where it came from (https to plain http is refused).
bool update_redirect_allowed(const QUrl& from, const QUrl& to, bool allow_loopback_http);

// The version text in a server's answer, or nothing with the reason in `why`:
// a success status, not an HTML page, valid UTF-8, and, white space around it
// removed, one short line of letters, digits and ". _ + -".
std::optional<QString> version_from_answer(int http_status, const QString& content_type, const QByteArray& body,
                                           QString* why);

struct VersionFetchOutcome {
  std::optional<QString> version;  // set on success
  QString error;                   // the failure's message otherwise
};

// One GET of `url`. Runs a local event loop while it waits, so the window
// keeps handling its events; returns when the answer is in or has failed.
VersionFetchOutcome fetch_latest_version(const QUrl& url, const UpdateFetchOptions& options);

}  // namespace lw
