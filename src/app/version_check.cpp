/*
 * Downloads a short version text with one asynchronous GET that a local event loop turns into a
 * blocking call. The address is checked before the request and again at each redirect, and the
 * body is measured as it arrives. The slots only record why they aborted the reply; once the loop
 * ends, those flags and the reply's error are turned into one outcome, and a clean reply goes
 * through version_from_answer.
 */
#include "app/version_check.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>

namespace lw {

bool update_url_allowed(const QUrl& url, bool allow_loopback_http) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == "https") return true;
  // QHostAddress parses numeric addresses and looks no names up, so the host name "localhost" does
  // not match here; only the numeric IPv4 loopback address does.
  if (scheme == "http" && allow_loopback_http) return QHostAddress(url.host()) == QHostAddress::LocalHost;
  return false;
}

bool update_redirect_allowed(const QUrl& from, const QUrl& to, bool allow_loopback_http) {
  const QUrl target = from.resolved(to);
  if (!update_url_allowed(target, allow_loopback_http)) return false;
  const bool from_https = from.scheme().compare("https", Qt::CaseInsensitive) == 0;
  const bool to_https = target.scheme().compare("https", Qt::CaseInsensitive) == 0;
  // An https target passes from any source. A plain http target got past the check above only
  // through the test seam, and is followed only if the source was not https.
  return to_https || !from_https;
}

std::optional<QString> version_from_answer(int http_status, const QString& content_type, const QByteArray& body,
                                           QString* why) {
  auto fail = [&](const QString& reason) -> std::optional<QString> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (http_status < 200 || http_status > 299) return fail(QString("HTTP status %1").arg(http_status));
  if (content_type.contains("html", Qt::CaseInsensitive)) return fail("the answer is a web page, not a version text");
  // Stateless makes a multi-byte character cut off at the end of the body count as an error
  // instead of being kept for a next call.
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoder does its work when its lazy result is converted to QString, so hasError() means
  // something only after this line.
  QString text = decode(body);
  if (decode.hasError()) return fail("the answer is not UTF-8 text");
  text = text.trimmed();
  // One leading letter or digit plus up to 31 more characters gives at most 32. A digit is also
  // required below: "7.1.f" passes, "beta" does not.
  static const QRegularExpression kVersion("^[0-9A-Za-z][0-9A-Za-z._+-]{0,31}$");
  if (text.isEmpty()) return fail("the answer is empty");
  if (!kVersion.match(text).hasMatch() || !text.contains(QRegularExpression("[0-9]")))
    return fail("the answer is not a version text");
  return text;
}

VersionFetchOutcome fetch_latest_version(const QUrl& url, const UpdateFetchOptions& options) {
  VersionFetchOutcome out;
  if (!update_url_allowed(url, options.allow_loopback_http)) {
    out.error = "refused address (only https is allowed): " + url.toDisplayString();
    return out;
  }
  QNetworkAccessManager manager;
  if (options.allow_loopback_http) manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(url);
  // Every redirect is checked by the same rule, with or without the test
  // seam: a target the check may ask, never less safe than its source.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  request.setTransferTimeout(options.timeout_ms);
  if (!options.extra_ca_certificates.isEmpty()) {
    QSslConfiguration conf = request.sslConfiguration();
    conf.addCaCertificates(options.extra_ca_certificates);
    request.setSslConfiguration(conf);
  }

  QNetworkReply* reply = manager.get(request);
  QByteArray body;
  bool too_large = false;
  bool timed_out = false;
  QString refused_redirect;
  // The address of the latest hop. Relative redirects are resolved against it, and the https
  // comparison is made with it rather than with the first address.
  QUrl current = url;
  QEventLoop loop;
  auto take = [&] {
    body += reply->readAll();
    if (body.size() > options.max_body_bytes && !too_large) {
      // The flag is set before abort(), which can emit finished at once. With the default cap,
      // 4096 bytes pass and 4097 fail.
      too_large = true;
      reply->abort();
    }
  };
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
  // A declared length over the cap ends the transfer before the body is read; an answer without
  // that header is still caught by the running count in take.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > options.max_body_bytes && !too_large) {
      too_large = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl& to) {
    const QUrl target = current.resolved(to);
    if (update_redirect_allowed(current, target, options.allow_loopback_http)) {
      current = target;
      // Under the user-verified policy Qt waits for this signal before it follows the redirect.
      emit reply->redirectAllowed();
    } else {
      refused_redirect = "refused redirect from " + current.toDisplayString() + " to " + target.toDisplayString();
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // A last guard in case a server trickles data just fast enough to dodge
  // the per-wait time-out.
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    timed_out = true;
    reply->abort();
  });
  // Bounds the whole exchange, redirects included: 5000 ms gives 15 seconds by default.
  deadline.start(options.timeout_ms * 3);
  // If the reply had already finished, its quit signal would be gone and the loop would not end,
  // hence the test. Mouse and key events are held back meanwhile, so a click cannot start a second
  // check inside this one.
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  deadline.stop();
  if (!too_large && reply->isOpen()) body += reply->readAll();

  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // The recorded causes come first because abort() leaves OperationCanceledError on the reply,
  // which would otherwise be reported as a time-out.
  if (too_large) {
    out.error = QString("the answer is larger than %1 bytes").arg(options.max_body_bytes);
  } else if (!refused_redirect.isEmpty()) {
    out.error = refused_redirect;
  } else if (timed_out || reply->error() == QNetworkReply::TimeoutError ||
             reply->error() == QNetworkReply::OperationCanceledError) {
    out.error = "timed out";
  } else if (reply->error() != QNetworkReply::NoError) {
    // Any network error on the reply fails the check, whatever its status: a
    // body cut short after "200 OK" is not a version text.
    out.error = status >= 300 ? QString("HTTP status %1").arg(status) : reply->errorString();
  } else {
    QString why;
    out.version = version_from_answer(status, reply->header(QNetworkRequest::ContentTypeHeader).toString(), body, &why);
    if (!out.version) out.error = why;
  }
  delete reply;
  return out;
}

}  // namespace lw
