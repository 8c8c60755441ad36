#include "tasks/DownloadFileTask.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ios>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "download/DigestingStreamBuf.h"
#include "download/DownloadConsumer.h"
#include "download/DownloadPartial.h"
#include "download/DownloadPause.h"
#include "download/DownloadWriteBuf.h"
#include "download/TeeStreamBuf.h"
#include "download/TransferStop.h"
#include "files/LogFile.h"
#include "http/HTTPRequest.h"
#include "install/FileTree.h"
#include "install/Staging.h"
#include "osx/FileSystem.h"
#include "osx/FileSystemKillPoint.h"
#include "tasks/CloseHandlerScope.h"
#include "tasks/DownloadDeadline.h"
#include "tasks/DownloadProgress.h"
#include "tasks/TaskRunner.h"
#include "tasks/Window.h"

namespace {

constexpr uint64_t kUnknown = UINT64_MAX;
constexpr size_t kReadBlock = 1 << 20;

// A target that takes every byte and keeps none: hashing a file that is
// already on disk.
class DiscardingBuf : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// Feeds the first `length` bytes of the file at path into the digests;
// false when the file holds fewer.
bool primeFrom(const std::string& path, uint64_t length, download::DigestingStreamBuf& digesting) {
  File file(path);
  file.openFile(std::ios::in | std::ios::binary);
  if (!file.isFileOpen()) return false;
  std::vector<char> block(kReadBlock);
  while (length > 0) {
    auto want = static_cast<std::streamsize>(std::min<uint64_t>(length, block.size()));
    file.stream().read(block.data(), want);
    if (file.stream().gcount() != want) return false;
    digesting.prime(block.data(), static_cast<size_t>(want));
    length -= static_cast<uint64_t>(want);
  }
  return true;
}

}  // namespace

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
      mFailureTask(std::move(failureTask)),
      mPartial(std::make_unique<download::DownloadPartial>(destinationPath, url)) {}

DownloadFileTask::~DownloadFileTask() = default;

void DownloadFileTask::setConsumer(std::unique_ptr<download::DownloadConsumer> consumer) {
  mConsumer = std::move(consumer);
}

void DownloadFileTask::setUnpackedSpace(const std::string& folder, uint64_t bytes) {
  mUnpackedSpace = diskspace::Need{folder, bytes};
}

void DownloadFileTask::setExpectedSha256(const std::string& hex) {
  mExpectedSha256 = hex;
  for (char& c : mExpectedSha256) c = char(std::tolower(static_cast<unsigned char>(c)));
}

bool DownloadFileTask::run(TaskRunner& runner, Platform*, Window& window, Settings&,
                           std::shared_ptr<Task>) {
  window.show();
  return finish(attempts(window), runner);
}

void DownloadFileTask::fetch(Window& window) {
  mHoldLog = true;
  mFetched = attempts(window);
}

bool DownloadFileTask::concludeFetch(TaskRunner& runner, bool abort) {
  concludeHeldLog();
  Outcome outcome = mFetched;
  if (abort) {
    if (outcome == Outcome::Done && mConsumer) mConsumer->abandon();
    message = "Aborted";
    outcome = Outcome::Aborted;
  }
  return finish(outcome, runner);
}

void DownloadFileTask::discardFetch() {
  concludeHeldLog();
  if (mFetched == Outcome::Done && mConsumer) mConsumer->abandon();
  handedOn.reset();
  mDestination->remove();
  mFetched = Outcome::Retry;
}

void DownloadFileTask::concludeHeldLog() {
  mHoldLog = false;
  std::string line;
  std::istringstream held(mHeldLog.str());
  while (std::getline(held, line)) log << line << std::endl;
  mHeldLog.str("");
}

void DownloadFileTask::setProgressListener(std::function<void(uint64_t, uint64_t)> listener) {
  mProgressListener = std::move(listener);
}

void DownloadFileTask::setPerFile(const perfile::Request& request, const std::string& stagingFinal,
                                  const std::string& indexKeptAt) {
  mPerFile = request;
  mPerFileStaging = stagingFinal;
  mIndexKeptAt = indexKeptAt;
}

// The stage of the package per file, shown as a download in window: its
// bytes as progress, the window's Cancel (or close) stopping it.
perfile::Outcome DownloadFileTask::runPerFile(Window& window) {
  window.setStatusText(mDisplayText);
  window.setDetailText("");
  window.setIndeterminate(false);
  std::atomic<bool> stop{false};
  perfile::Request request = *mPerFile;
  request.stop = &stop;
  DownloadProgress progress(window);
  const auto& listener = mProgressListener;
  request.progress = [&progress, &listener](std::uint64_t received, std::uint64_t total) {
    if (listener) {
      listener(received, total);
    } else {
      progress(received, total);
    }
  };
  CloseHandlerScope closing(window, [&stop] { stop = true; });
  return perfile::stage(request);
}

DownloadFileTask::PerFile DownloadFileTask::stagePerFile(Window& window) {
  mPerFileMade.reset();
  if (!mPerFile) return PerFile::NotUsed;
  // A whole download begun before (put off, cancelled, cut) goes on where
  // it stopped: the per-file way was judged then.
  const osx::FsInfo partial = osx::FileSystem::current().linkStatus(mPartial->path());
  if (partial.type == osx::FsInfo::Regular && partial.size > 0) {
    logLine(
        "Per-file update not used: a download of the whole package is under way; continuing it");
    return PerFile::NotUsed;
  }
  Staging staging(mPerFileStaging);
  perfile::Outcome outcome;
  if (!staging.prepare().ok()) {
    outcome.fallback = "the staging folder could not be made";
  } else {
    outcome = runPerFile(window);
  }
  // The index (held to the manifest) describes the package either way: the
  // install keeps it once the package is in, so that the next update reads
  // only the files whose size changed.
  const std::string next = mIndexKeptAt + ".new";
  if (!outcome.indexText.empty() && filetree::writeDurably(next, outcome.indexText) != 0 &&
      outcome.staged) {
    filetree::remove(mPerFile->staged);
    outcome.staged = false;
    outcome.fallback = "the package index could not be kept";
  }
  if (!outcome.staged) staging.discard();
  logPerFile(outcome);
  if (outcome.stopped) return PerFile::Stopped;
  if (!outcome.staged) return PerFile::NotUsed;
  osx::fileSystemKillPoint("package-staged-per-file");
  mPerFileMade = download::ConsumedBody{mDestination->getPath(), mPerFile->staged, 0, true};
  return PerFile::Staged;
}

void DownloadFileTask::logPerFile(const perfile::Outcome& outcome) {
  for (const std::string& refused : outcome.patchesRefused)
    logLine("Patch not used: " + refused +
            (outcome.staged ? "; the file comes from the package" : ""));
  if (outcome.stopped) {
    logLine("Per-file update stopped by the player");
  } else if (!outcome.staged) {
    logLine("Per-file update not used: " + outcome.fallback + "; downloading the whole package");
  } else {
    logLine("Per-file update: " + std::to_string(outcome.fetchedFiles) + " files fetched in " +
            std::to_string(outcome.ranges) + " ranges (" + std::to_string(outcome.fetchedBytes) +
            " bytes), " + std::to_string(outcome.patchedFiles) + " made from patches (" +
            std::to_string(outcome.patchBytes) + " bytes), " + std::to_string(outcome.reusedFiles) +
            " kept from the installation");
    logLine("Downloaded from " + outcome.servedBy);
  }
}

DownloadFileTask::Outcome DownloadFileTask::attempts(Window& window) {
  switch (stagePerFile(window)) {
    case PerFile::Staged:
      return Outcome::Done;
    case PerFile::Stopped:
      message = "Aborted";
      return Outcome::Aborted;
    case PerFile::NotUsed:
      break;
  }
  std::string lack =
      download::DownloadSpace{mPartial->path(), mExpectedSize.value_or(0), mUnpackedSpace}
          .shortage();
  if (!lack.empty()) return noRoom(lack);
  // Each try goes through the addresses in order, at once from one to the
  // next: a server that fails costs one attempt while another holds the file.
  Outcome outcome = Outcome::Retry;
  for (int32_t count = 0; count < mTries && outcome == Outcome::Retry; ++count) {
    if (count > 0 && !pause(window, count)) {
      message = "Aborted";
      outcome = Outcome::Aborted;
      break;
    }
    for (mAddress = 0; mAddress <= mMirrors.size() && outcome == Outcome::Retry; ++mAddress) {
      if (mAddress > 0) logLine("Trying the mirror " + address());
      outcome = attempt(window);
    }
    --mAddress;
  }
  if (outcome == Outcome::Done) logLine("Downloaded from " + address());
  return outcome;
}

const std::string& DownloadFileTask::address() const {
  return mAddress == 0 || mAddress > mMirrors.size() ? mUrl : mMirrors[mAddress - 1];
}

void DownloadFileTask::setMirrors(std::vector<std::string> mirrors) {
  mMirrors = std::move(mirrors);
}

// The pause before another attempt; false when the user closed the window
// during it.
bool DownloadFileTask::pause(Window& window, int attempt) {
  download::DownloadPause waiting;
  CloseHandlerScope closing(window, [&waiting] { waiting.interrupt(); });
  return waiting.wait(download::DownloadPause::delayBefore(
      attempt, mLastAnswer, download::DownloadPause::randomJitter()));
}

// One attempt: continues a kept partial when there is one; an answer that
// does not continue it exactly is refused before any byte and the attempt
// starts again from zero at once.
DownloadFileTask::Outcome DownloadFileTask::attempt(Window& window) {
  window.setStatusText(mDisplayText);
  window.setDetailText("");
  window.setIndeterminate(false);
  uint64_t kept = mPartial->prepare();
  if (!mPartial->rejection().empty()) logLine(mPartial->rejection());
  // A kept part as long as the whole file leaves nothing to ask for (a
  // range beyond the end is an error answer): it is fetched again.
  if (mExpectedSize && kept >= *mExpectedSize) {
    mPartial->discard();
    kept = 0;
  }
  Outcome outcome = transfer(window, kept);
  if (outcome != Outcome::Restart) return outcome;
  mPartial->discard();
  outcome = transfer(window, 0);
  return outcome == Outcome::Restart ? Outcome::Retry : outcome;
}

DownloadFileTask::Outcome DownloadFileTask::transfer(Window& window, uint64_t kept) {
  DownloadProgress progress(window);
  File partial(mPartial->path());
  // The body goes to the file through a buffer that hashes it on the way;
  // both outlive the request, which points at them. A full disk stops the
  // transfer at the write that found it.
  download::TransferStop* stopping = nullptr;
  download::DownloadWriteBuf file(mPartial->path(), kept, [&stopping] {
    if (stopping) stopping->stop();
  });
  download::DigestingStreamBuf digesting(&file);
  if (!mExpectedSha256.empty()) digesting.enableSha256();
  if (kept > 0 && !primeFrom(mPartial->path(), kept, digesting)) return Outcome::Restart;
  // A body from zero also goes to the consumer, after the digests took it.
  download::DownloadConsumer* consumer = kept == 0 ? mConsumer.get() : nullptr;
  if (consumer) consumer->begin();
  download::TeeStreamBuf tee(&digesting, consumer);
  std::ostream body(&tee);
  HTTPRequest request(address());
  download::TransferStop stop(request);
  stopping = &stop;
  request.setOutputStream(body);
  if (mExpectedSize) request.setMaxBodyBytes(*mExpectedSize - kept);
  mPartial->addHeaders(request, kept);
  download::DownloadPartial& record = *mPartial;
  // An error answer's body is not the file: the consumer does not see it,
  // and it is not progress.
  bool notFile = false;
  request.setOnResponse(
      [&record, &tee, &notFile, kept](int code, const HTTPResponse::HeaderFields& fields) {
        notFile = code < 200 || code > 299;
        if (notFile) tee.drop();
        return record.accept(code, fields, kept);
      });
  const auto& listener = mProgressListener;
  DownloadDeadline deadline(DownloadDeadline::Limits::fromEnvironment(), mPutOffTask != nullptr,
                            window, mDisplayText, kept, mExpectedSize.value_or(0),
                            DownloadDeadline::Clock::now());
  request.setOnProgress(
      [&progress, &listener, &deadline, &stop, &notFile, kept](uint64_t received, uint64_t total) {
        if (notFile) return;
        uint64_t whole = total == kUnknown ? kUnknown : kept + total;
        if (listener) {
          listener(kept + received, whole);
        } else {
          progress(kept + received, whole);
        }
        if (deadline.observe(kept + received, whole, DownloadDeadline::Clock::now())) stop.stop();
      });
  {
    CloseHandlerScope closing(window, [&request] { request.abort(); });
    request.send();
  }
  int written = file.close();
  Outcome outcome = Outcome::Restart;
  if (file.full()) {
    outcome = noRoom("");
  } else if (written != 0) {
    mPartial->discard();
    logCause("cannot write " + mPartial->path() + " (error " + std::to_string(written) + ")");
    message = "Failed to download";
    outcome = Outcome::Retry;
  } else if (request.getResponse().getFailure() != HTTPResponse::ResponseRefused) {
    const HTTPResponse& answer = request.getResponse();
    mLastAnswer = {answer.getReceivedCode(), answer.getHeader("Retry-After"),
                   answer.getHeader("Date"), std::chrono::system_clock::now()};
    outcome = judge(request, digesting, partial);
    // A resume the server answered without a byte of the rest ends
    // resuming: the next try fetches whole, so that an answer failing the
    // same way every time cannot hold every try on the same resume.
    if (kept > 0 && outcome == Outcome::Retry && mLastAnswer.code >= 100 &&
        digesting.size() == kept)
      mPartial->discard();
  }
  if (deadline.putOff() && outcome != Outcome::Done && outcome != Outcome::Failed) {
    outcome = putOff(deadline.cause());
  }
  if (consumer && !tee.dropped()) {
    if (outcome == Outcome::Done) {
      consumer->complete();
    } else {
      consumer->abandon();
    }
  }
  return outcome;
}

DownloadFileTask::Outcome DownloadFileTask::judge(const HTTPRequest& request,
                                                  download::DigestingStreamBuf& digesting,
                                                  File& partial) {
  const HTTPResponse& response = request.getResponse();
  if (response.getStatus() == HTTPResponse::Finished && response.getResponseCode() < 400) {
    Outcome outcome = judgeBody(digesting, partial);
    if (outcome != Outcome::Done) mPartial->discard();
    return outcome == Outcome::Done ? promote() : outcome;
  }
  if (response.getStatus() == HTTPResponse::Aborted) {
    message = "Aborted";
    return Outcome::Aborted;
  }
  if (response.getFailure() == HTTPResponse::BodyTooLarge) {
    mPartial->discard();
    logCause("size mismatch: longer than the expected " + std::to_string(*mExpectedSize) +
             " bytes");
    return Outcome::Retry;
  }
  // An error answer may concern the range asked for (416): the next
  // attempt starts from zero. A cut transfer keeps what it received.
  if (response.getStatus() == HTTPResponse::Finished) mPartial->discard();
  logCause(response.describeProblem());
  message = "Failed to download";
  return Outcome::Retry;
}

// The size first (cheap, and it tells a cut or padded file apart), then the
// SHA-1 with the diagnostics of old, then the SHA-256.
DownloadFileTask::Outcome DownloadFileTask::judgeBody(download::DigestingStreamBuf& digesting,
                                                      File& partial) {
  if (mExpectedSize && digesting.size() != *mExpectedSize) {
    logCause("size mismatch: " + std::to_string(digesting.size()) + " bytes, expected " +
             std::to_string(*mExpectedSize));
    return Outcome::Retry;
  }
  std::string sha256 = mExpectedSha256.empty() ? "" : fileSha256(digesting, partial);
  if (fileDigest(digesting, partial) != mExpectedHash) {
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

// Moves the verified partial to the destination.
DownloadFileTask::Outcome DownloadFileTask::promote() {
  mDestination->remove();
  if (!File(mPartial->path()).move(mDestination->getPath())) {
    logCause("cannot move " + mPartial->path() + " to " + mDestination->getPath());
    mPartial->discard();
    return Outcome::Retry;
  }
  mPartial->forgetValidator();
  return Outcome::Done;
}

// Ends the download for want of space. Found before any attempt (text),
// a partial kept from an earlier cut transfer stays: it was counted as
// received. After a write found the disk full (text ""), the partial goes,
// as it would only keep the disk full.
DownloadFileTask::Outcome DownloadFileTask::noRoom(const std::string& text) {
  if (text.empty()) mPartial->discard();
  message = !text.empty() ? text
                          : download::DownloadSpace{mPartial->path(), mExpectedSize.value_or(0),
                                                    mUnpackedSpace}
                                .afterFull();
  logLine(message);
  return Outcome::Failed;
}

void DownloadFileTask::logCause(const std::string& cause) {
  logLine("Download failed: " + cause + " (" + address() + ")");
}

void DownloadFileTask::logLine(const std::string& line) {
  if (mHoldLog) {
    mHeldLog << line << '\n';
  } else {
    log << line << std::endl;
  }
}

std::string DownloadFileTask::fileDigest(download::DigestingStreamBuf& digesting, File& partial) {
  // The streamed digest is the file's only when the file took every byte
  // and closed cleanly; otherwise hash what is on disk.
  std::string digest = partial.stream().fail() ? "" : digesting.digest();
  return digest.empty() ? partial.getSHA1() : digest;
}

std::string DownloadFileTask::fileSha256(download::DigestingStreamBuf& digesting, File& partial) {
  std::string digest = partial.stream().fail() ? "" : digesting.sha256();
  if (!digest.empty()) return digest;
  File file(partial.getPath());
  file.openFile(std::ios::in | std::ios::binary);
  if (!file.isFileOpen()) return "";
  DiscardingBuf discard;
  download::DigestingStreamBuf again(&discard);
  again.enableSha256();
  std::ostream out(&again);
  out << file.stream().rdbuf();
  return again.sha256();
}

// The aborted attempt kept its partial; the next start continues it.
DownloadFileTask::Outcome DownloadFileTask::putOff(const std::string& cause) {
  logLine("Download put off: " + cause + " (" + address() + "); the part received is kept");
  message = cause;
  return Outcome::PutOff;
}

bool DownloadFileTask::finish(Outcome outcome, TaskRunner& runner) {
  // weak_from_this: an origin that is empty rather than an exception should
  // the task not be owned by a shared pointer.
  if (outcome == Outcome::Done) {
    if (mPerFileMade) {
      handedOn = mPerFileMade;
    } else if (mConsumer) {
      handedOn = mConsumer->handOff();
    }
    if (mSuccessTask) runner.addTaskNext(mSuccessTask, weak_from_this().lock());
    return true;
  }
  handedOn.reset();
  mDestination->remove();
  if (outcome == Outcome::Aborted && mPutOffTask) {
    // The player closed the window: with a complete installation there,
    // the game starts as for a download put off, and the part received
    // stays for the next start.
    message = kCancelled;
    log << "Download cancelled by the player (" << address() << "); the part received is kept"
        << std::endl;
    outcome = Outcome::PutOff;
  }
  if (outcome == Outcome::PutOff) {
    runner.addTaskNext(mPutOffTask, weak_from_this().lock());
    return true;
  }
  if (mFailureTask) runner.addTaskNext(mFailureTask, weak_from_this().lock());
  return outcome != Outcome::Aborted;
}

// The diagnostics look at the received file, which is still the partial.
void DownloadFileTask::showFailedFileSize() {
  logLine("Failed to download, hash mismatch");
  File file(mPartial->path());
  file.openFile(std::ios::in | std::ios::binary | std::ios::ate);
  long long size = file.isFileOpen() ? static_cast<long long>(file.stream().tellg()) : -1;
  logLine("Size of downloaded file: " + std::to_string(size / 1024) + " kB");
}

void DownloadFileTask::showDataOfFailedFile() {
  File file(mPartial->path());
  file.openFile(std::ios::in | std::ios::binary);
  if (!file.isFileOpen()) return;
  char data[10] = {};
  file.stream().read(data, sizeof data);
  bool text = std::all_of(std::begin(data), std::end(data),
                          [](char c) { return static_cast<unsigned char>(c) <= 127; });
  if (!text) return;
  logLine("Data of downloaded file starts width: \"" + std::string(data, sizeof data) +
          "\" - Possibly bad proxy :(");
}
