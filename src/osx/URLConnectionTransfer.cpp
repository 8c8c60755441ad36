#include "osx/URLConnectionTransfer.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "osx/URLConnection.h"
#include "osx/URLConnectionErrors.h"

namespace osx {

namespace {

constexpr long kMaxRedirects = 16;
constexpr long kBufferSize = 256 * 1024;
constexpr double kDefaultTimeoutSeconds = 60.0;
constexpr int kLongestPollMs = 500;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* easy(void* handle) { return static_cast<CURL*>(handle); }
CURLM* multi(void* handle) { return static_cast<CURLM*>(handle); }

size_t writeBody(char* bytes, size_t size, size_t count, void* transfer) {
  return static_cast<URLConnectionTransfer*>(transfer)->onBody(bytes, size * count);
}

size_t readHeader(char*, size_t size, size_t count, void* transfer) {
  static_cast<URLConnectionTransfer*>(transfer)->onActivity();
  return size * count;
}

int progress(void* transfer, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  static_cast<URLConnectionTransfer*>(transfer)->onMoved(dlnow + ulnow);
  return 0;
}

bool hasWebScheme(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 ||
         strncasecmp(url.c_str(), "https://", 8) == 0;
}

curl_slist* headerList(const URLRequest& request) {
  curl_slist* list = nullptr;
  for (const auto& [field, value] : request.allHTTPHeaderFields()) {
    // "Field;" sends a field with an empty value; "Field:" would remove it.
    std::string line = value.empty() ? field + ";" : field + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  if (!request.httpBody().empty()) list = curl_slist_append(list, "Expect:");
  return list;
}

std::chrono::steady_clock::duration idleLimit(double seconds) {
  if (!(seconds > 0)) seconds = kDefaultTimeoutSeconds;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

}  // namespace

template <class F>
bool URLConnectionTransfer::deliver(F&& message) {
  std::lock_guard<std::recursive_mutex> gate(mGate);
  if (mCancelled) return false;
  message();
  return true;
}

URLConnectionTransfer::URLConnectionTransfer(const URLRequest& request,
                                             URLConnectionDelegate& delegate, URLConnection& owner)
    : mRequest(request), mDelegate(delegate), mOwner(owner) {
  initCurlOnce();
  mEasy = curl_easy_init();
  mMulti = curl_multi_init();
  mIdleLimit = idleLimit(request.timeoutInterval());
}

URLConnectionTransfer::~URLConnectionTransfer() {
  if (mMulti) curl_multi_cleanup(multi(mMulti));
  if (mEasy) curl_easy_cleanup(easy(mEasy));
}

void URLConnectionTransfer::run() {
  if (!beginRun()) return;
  deliverEnd(perform());
  endRun();
}

void URLConnectionTransfer::cancel() {
  {
    std::lock_guard<std::recursive_mutex> gate(mGate);
    mCancelled = true;
  }
  if (mMulti) curl_multi_wakeup(multi(mMulti));
}

void URLConnectionTransfer::waitUntilStopped() {
  std::unique_lock<std::mutex> lock(mStateMutex);
  if (mRunThread == std::this_thread::get_id()) return;
  mStopped.wait(lock, [this] { return !mRunning; });
}

bool URLConnectionTransfer::beginRun() {
  std::lock_guard<std::mutex> lock(mStateMutex);
  if (mCancelled || mRan) return false;
  mRan = true;
  mRunning = true;
  mRunThread = std::this_thread::get_id();
  return true;
}

void URLConnectionTransfer::endRun() {
  {
    std::lock_guard<std::mutex> lock(mStateMutex);
    mRunning = false;
  }
  mStopped.notify_all();
}

size_t URLConnectionTransfer::onBody(const char* bytes, size_t length) {
  onActivity();
  deliverResponse();
  bool delivered = deliver([&] { mDelegate.connectionDidReceiveData(mOwner, bytes, length); });
  return delivered ? length : 0;  // a short count stops curl
}

void URLConnectionTransfer::onActivity() { mLastActivity = std::chrono::steady_clock::now(); }

void URLConnectionTransfer::onMoved(int64_t bytes) {
  if (bytes == mBytesMoved) return;
  mBytesMoved = bytes;
  onActivity();
}

// Address, allowed schemes, redirects and TLS; false when libcurl refuses
// the scheme restriction.
bool URLConnectionTransfer::configure(curl_slist*& headers) {
  CURL* h = easy(mEasy);
  bool ok = curl_easy_setopt(h, CURLOPT_URL, mRequest.url().c_str()) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
  headers = headerList(mRequest);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  setCallbacks();
  setMethodAndBody();
  return ok;
}

void URLConnectionTransfer::setCallbacks() {
  CURL* h = easy(mEasy);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

void URLConnectionTransfer::setMethodAndBody() {
  CURL* h = easy(mEasy);
  const std::string& method = mRequest.httpMethod();
  const std::string& body = mRequest.httpBody();
  if (!body.empty() || method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method.empty() || method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// Runs the transfer to its end; answers a CURLcode.
int URLConnectionTransfer::perform() {
  if (!mEasy || !mMulti) return CURLE_FAILED_INIT;
  if (mRequest.url().empty()) return CURLE_URL_MALFORMAT;
  if (!hasWebScheme(mRequest.url())) return CURLE_UNSUPPORTED_PROTOCOL;
  curl_slist* headers = nullptr;
  bool configured = configure(headers);
  CURLcode result = configured ? CURLE_OK : CURLE_UNSUPPORTED_PROTOCOL;
  if (configured) result = static_cast<CURLcode>(drive());
  curl_easy_setopt(easy(mEasy), CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return result;
}

// Moves the configured transfer through the multi handle until it ends, is
// cancelled, or has been idle too long.
int URLConnectionTransfer::drive() {
  curl_multi_add_handle(multi(mMulti), easy(mEasy));
  onActivity();
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  while (!mCancelled) {
    int running = 0;
    if (curl_multi_perform(multi(mMulti), &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (!running) {
      result = static_cast<CURLcode>(finishedResult());
      break;
    }
    if (idleTooLong()) {
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    curl_multi_poll(multi(mMulti), nullptr, 0, pollTimeoutMs(), nullptr);
  }
  curl_multi_remove_handle(multi(mMulti), easy(mEasy));
  return result;
}

int URLConnectionTransfer::finishedResult() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi(mMulti), &left)) {
    if (msg->msg == CURLMSG_DONE) return msg->data.result;
  }
  return CURLE_GOT_NOTHING;
}

bool URLConnectionTransfer::idleTooLong() const {
  return std::chrono::steady_clock::now() - mLastActivity > mIdleLimit;
}

int URLConnectionTransfer::pollTimeoutMs() const {
  auto left = mIdleLimit - (std::chrono::steady_clock::now() - mLastActivity);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
  return static_cast<int>(std::clamp<long long>(ms, 1, kLongestPollMs));
}

void URLConnectionTransfer::deliverResponse() {
  if (mResponseDelivered) return;
  mResponseDelivered = true;
  URLResponse response;
  curl_off_t length = -1;
  char* url = nullptr;
  curl_easy_getinfo(easy(mEasy), CURLINFO_RESPONSE_CODE, &response.statusCode);
  curl_easy_getinfo(easy(mEasy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  curl_easy_getinfo(easy(mEasy), CURLINFO_EFFECTIVE_URL, &url);
  response.expectedContentLength = length;
  if (url) response.url = url;
  deliver([&] { mDelegate.connectionDidReceiveResponse(mOwner, response); });
}

void URLConnectionTransfer::deliverEnd(int curlCode) {
  if (curlCode == CURLE_OK) {
    deliverResponse();
    deliver([&] { mDelegate.connectionDidFinishLoading(mOwner); });
    return;
  }
  URLError error = urlErrorForCurlCode(curlCode);
  deliver([&] { mDelegate.connectionDidFailWithError(mOwner, error); });
}

}  // namespace osx
