/*
 * Runs one blocking GET through libcurl and translates its result code into a THttpReply. While
 * the transfer runs, libcurl calls WriteBody and Progress with the same TTransfer, which gathers
 * the body and carries the caller's stop flag. Status and Body are filled only when the transfer
 * completes; the other paths give an Outcome and an Error text.
 */
#include "arv/client/sms/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace arv {
namespace {

struct TTransfer {
  std::string body;
  bool tooBig = false;
  const std::atomic<bool>* stop = nullptr;
};

// libcurl takes a return value other than the bytes offered as a failure and ends with
// CURLE_WRITE_ERROR. tooBig lets Get tell this case from other write errors. A body of exactly
// 1048576 bytes still fits; one more byte ends the transfer.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<TTransfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer.body.size() + bytes > THttpGetter::MaxBody) {
    transfer.tooBig = true;
    return 0;  // ends the transfer
  }
  transfer.body.append(data, bytes);
  return bytes;
}

// A non-zero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which Get reports as
// Aborted.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<TTransfer*>(user);
  return transfer.stop->load() ? 1 : 0;
}

struct TCurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

THttpReply TCurlHttpGetter::Get(const std::string& url, std::chrono::milliseconds timeout,
                                const std::atomic<bool>& stop) {
  static std::once_flag initialised;
  // Several threads may make their first request at once; call_once lets one of them initialise
  // libcurl while the others wait.
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  THttpReply reply;
  std::unique_ptr<CURL, TCurlCleanup> curl(curl_easy_init());
  if (!curl) {
    reply.Error = "libcurl could not start a transfer";
    return reply;
  }
  TTransfer transfer;
  transfer.stop = &stop;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // libcurl reads 0 as "no time limit", so a zero timeout leaves only the stop flag to end a
  // stalled request.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // called from worker threads
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // Progress is called only while NOPROGRESS is off; without this line the stop flag would never
  // be read.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(c);
  // curl_easy_strerror names the kind of failure only; the error buffer, which may repeat the
  // address, is never asked for.
  switch (code) {
    case CURLE_OK:
      // Answered means that a reply arrived, whatever its status: a 404 or 500 lands here too, and
      // the caller judges it.
      reply.Outcome = THttpOutcome::Answered;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.Status);
      reply.Body = std::move(transfer.body);
      return reply;
    case CURLE_OPERATION_TIMEDOUT:
      reply.Outcome = THttpOutcome::TimedOut;
      break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      reply.Outcome = THttpOutcome::CannotConnect;
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      reply.Outcome = THttpOutcome::Aborted;
      break;
    case CURLE_WRITE_ERROR:
      reply.Outcome = THttpOutcome::Failed;
      if (transfer.tooBig) {
        reply.Error = "the reply is larger than " + std::to_string(MaxBody) + " bytes";
        return reply;
      }
      break;
    default:
      reply.Outcome = THttpOutcome::Failed;
      break;
  }
  reply.Error = curl_easy_strerror(code);
  return reply;
}

}  // namespace arv
