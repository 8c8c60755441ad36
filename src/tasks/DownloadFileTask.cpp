#include "tasks/DownloadFileTask.h"

#include <algorithm>
#include <cctype>
#include <ios>
#include <ostream>
#include <utility>

#include "files/LogFile.h"
#include "http/HTTPRequest.h"
#include "tasks/CloseHandlerScope.h"
#include "tasks/DigestingStreamBuf.h"
#include "tasks/DownloadProgress.h"
#include "tasks/TaskRunner.h"
#include "tasks/Window.h"

DownloadFileTask::DownloadFileTask(const std::string& url, const std::string& destinationPath,
                                   const std::string& displayText, int tries,
                                   const std::string& expectedHash,
                                   std::shared_ptr<Task> successTask,
                                   std::shared_ptr<Task> failureTask, LogFile& log,
                                   TaskFactory& factory)
    : Task(log, factory),
      mUrl(url),
      mDestination(std::make_unique<File>(destinationPath)),
      mExpectedHash(expectedHash),
      mDisplayText(displayText),
      mTries(tries),
      mSuccessTask(std::move(successTask)),
      mFailureTask(std::move(failureTask)) {}

DownloadFileTask::~DownloadFileTask() = default;

namespace {

// A target that takes every byte and keeps none: hashing a file that is
// already on disk.
class DiscardingBuf : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

}  // namespace

void DownloadFileTask::setExpectedSha256(const std::string& hex) {
  mExpectedSha256 = hex;
  for (char& c : mExpectedSha256) c = char(std::tolower(static_cast<unsigned char>(c)));
}

bool DownloadFileTask::run(TaskRunner& runner, Platform*, Window& window, Settings&,
                           std::shared_ptr<Task>) {
  window.show();
  Outcome outcome = Outcome::Retry;
  for (int32_t count = 0; count < mTries && outcome == Outcome::Retry; ++count) {
    outcome = attempt(window);
  }
  return finish(outcome, runner);
}

DownloadFileTask::Outcome DownloadFileTask::attempt(Window& window) {
  window.setStatusText(mDisplayText);
  window.setDetailText("");
  window.setIndeterminate(false);
  DownloadProgress progress(window);
  mDestination->openFile(std::ios::out | std::ios::binary | std::ios::trunc);
  // The body goes to the file through a buffer that hashes it on the way;
  // both outlive the request, which points at them.
  DigestingStreamBuf digesting(mDestination->stream().rdbuf());
  if (!mExpectedSha256.empty()) digesting.enableSha256();
  std::ostream body(&digesting);
  HTTPRequest request(mUrl);
  request.setOutputStream(body);
  if (mExpectedSize) request.setMaxBodyBytes(*mExpectedSize);
  request.setOnProgress(
      [&progress](uint64_t received, uint64_t total) { progress(received, total); });
  {
    CloseHandlerScope closing(window, [&request] { request.abort(); });
    request.send();
  }
  mDestination->close();
  return judge(request, digesting);
}

DownloadFileTask::Outcome DownloadFileTask::judge(const HTTPRequest& request,
                                                  DigestingStreamBuf& digesting) {
  const HTTPResponse& response = request.getResponse();
  if (response.getStatus() == HTTPResponse::Finished && response.getResponseCode() < 400) {
    return judgeBody(digesting);
  }
  if (response.getStatus() == HTTPResponse::Aborted) {
    message = "Aborted";
    return Outcome::Aborted;
  }
  if (response.getFailure() == HTTPResponse::BodyTooLarge) {
    logCause("size mismatch: longer than the expected " + std::to_string(*mExpectedSize) +
             " bytes");
    return Outcome::Retry;
  }
  logCause(response.describeProblem());
  message = "Failed to download";
  return Outcome::Retry;
}

// The size first (cheap, and it tells a cut or padded file apart), then the
// SHA-1 with the diagnostics of old, then the SHA-256.
DownloadFileTask::Outcome DownloadFileTask::judgeBody(DigestingStreamBuf& digesting) {
  if (mExpectedSize && digesting.size() != *mExpectedSize) {
    logCause("size mismatch: " + std::to_string(digesting.size()) + " bytes, expected " +
             std::to_string(*mExpectedSize));
    return Outcome::Retry;
  }
  std::string sha256 = mExpectedSha256.empty() ? "" : fileSha256(digesting);
  if (fileDigest(digesting) != mExpectedHash) {
    showFailedFileSize();
    showDataOfFailedFile();
    logCause("SHA-1 mismatch");
    return Outcome::Retry;
  }
  if (!mExpectedSha256.empty() && sha256 != mExpectedSha256) {
    logCause("SHA-256 mismatch");
    return Outcome::Retry;
  }
  return Outcome::Done;
}

void DownloadFileTask::logCause(const std::string& cause) {
  log << "Download failed: " << cause << " (" << mUrl << ")" << std::endl;
}

std::string DownloadFileTask::fileDigest(DigestingStreamBuf& digesting) {
  // The streamed digest is the file's only when the file took every byte
  // and closed cleanly; otherwise hash what is on disk.
  std::string digest = mDestination->stream().fail() ? "" : digesting.digest();
  return digest.empty() ? mDestination->getSHA1() : digest;
}

std::string DownloadFileTask::fileSha256(DigestingStreamBuf& digesting) {
  std::string digest = mDestination->stream().fail() ? "" : digesting.sha256();
  if (!digest.empty()) return digest;
  File file(mDestination->getPath());
  file.openFile(std::ios::in | std::ios::binary);
  if (!file.isFileOpen()) return "";
  DiscardingBuf discard;
  DigestingStreamBuf again(&discard);
  again.enableSha256();
  std::ostream out(&again);
  out << file.stream().rdbuf();
  return again.sha256();
}

bool DownloadFileTask::finish(Outcome outcome, TaskRunner& runner) {
  // weak_from_this: an origin that is empty rather than an exception should
  // the task not be owned by a shared pointer.
  if (outcome == Outcome::Done) {
    if (mSuccessTask) runner.addTaskNext(mSuccessTask, weak_from_this().lock());
    return true;
  }
  mDestination->remove();
  if (mFailureTask) runner.addTaskNext(mFailureTask, weak_from_this().lock());
  return outcome != Outcome::Aborted;
}

void DownloadFileTask::showFailedFileSize() {
  log << "Failed to download, hash mismatch" << std::endl;
  File file(mDestination->getPath());
  file.openFile(std::ios::in | std::ios::binary | std::ios::ate);
  long long size = file.isFileOpen() ? static_cast<long long>(file.stream().tellg()) : -1;
  log << "Size of downloaded file: " << size / 1024 << " kB" << std::endl;
}

void DownloadFileTask::showDataOfFailedFile() {
  File file(mDestination->getPath());
  file.openFile(std::ios::in | std::ios::binary);
  if (!file.isFileOpen()) return;
  char data[10] = {};
  file.stream().read(data, sizeof data);
  bool text = std::all_of(std::begin(data), std::end(data),
                          [](char c) { return static_cast<unsigned char>(c) <= 127; });
  if (!text) return;
  log << "Data of downloaded file starts width: \"" << std::string(data, sizeof data)
      << "\" - Possibly bad proxy :(" << std::endl;
}
