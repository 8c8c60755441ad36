#include "tasks/DownloadFileTask.h"

#include <algorithm>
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
  std::ostream body(&digesting);
  HTTPRequest request(mUrl);
  request.setOutputStream(body);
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
    if (fileDigest(digesting) == mExpectedHash) return Outcome::Done;
    showFailedFileSize();
    showDataOfFailedFile();
    return Outcome::Retry;
  }
  if (response.getStatus() == HTTPResponse::Aborted) {
    message = "Aborted";
    return Outcome::Aborted;
  }
  message = "Failed to download";
  return Outcome::Retry;
}

std::string DownloadFileTask::fileDigest(DigestingStreamBuf& digesting) {
  // The streamed digest is the file's only when the file took every byte
  // and closed cleanly; otherwise hash what is on disk.
  std::string digest = mDestination->stream().fail() ? "" : digesting.digest();
  return digest.empty() ? mDestination->getSHA1() : digest;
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
