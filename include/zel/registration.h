// Registering an upload from a site's page: the site-wide registration lock, the staged upload and
// a run of dobby-register, so that each page files its own upload and reads its own run's result.
//
// dobby-register files whatever stands at SetValueFile/FileData and leaves its result in its
// working directory's TimeExec.dat, both shared by every page of the site. A page that holds the
// registration lock from moving its upload to FileData until it has read TimeExec.dat knows that
// no other page that takes the lock did either meanwhile:
//
//   zel::StagedUpload upload = zel::begin_upload();       // a name of its own in SetValueFile/
//   upload.write(piece); ...                              // as the body arrives, lock not held
//   zel::RegistrationLock lock = zel::lock_registrations(std::chrono::seconds(30));
//   if (lock.held() && upload.stage(lock)) {              // flushed, then moved over FileData
//     zel::RegistrationRun run = zel::run_registration(lock, upload, command, file, group, comment);
//   }                                                     // the lock goes with `lock`
//
// Every call works in the working directory, which must be the site's zel directory (the one
// whose ./ZEL_PATH.inf dobby-register reads). dobby-register itself does not take the lock, so a
// caller that does not take it keeps the old behaviour. The upload is handed over by identity:
// run_registration with the upload tells the command which file it must find at FileData (its
// device and inode; on Windows its volume and file ID), and the command refuses any other, such
// as one that another account of the site's group renamed into its place. Nothing here throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel {

struct RegistrationRun;
class StagedUpload;

// The site's registration lock: exclusive, one holder at a time among all processes of the
// machine that take it for the same store, from whatever working directory below the site. It is
// the store root directory's own lock: no file is made for it, no byte of any file is locked (on
// Windows, where byte-range locks bar reads, nobody's reads or writes wait for it), and the system
// releases it when the holder ends, however it ends. A run of the command that run_registration
// starts keeps it held until the command ends, also when the holder ends first (killed by a web
// server whose client hung up): on POSIX the command inherits it; on Windows the command is ended
// with the holder. Move-only; released by release() or the destructor. On Windows it must be
// released by the thread that took it.
class RegistrationLock {
 public:
  RegistrationLock() noexcept = default;  // holds nothing
  RegistrationLock(RegistrationLock&& other) noexcept;
  RegistrationLock& operator=(RegistrationLock&& other) noexcept;
  RegistrationLock(const RegistrationLock&) = delete;
  RegistrationLock& operator=(const RegistrationLock&) = delete;
  ~RegistrationLock();

  [[nodiscard]] bool held() const noexcept { return handle_ != -1; }
  // Why the lock is not held, one line: "" while it is.
  [[nodiscard]] const std::string& error() const noexcept { return error_; }
  void release() noexcept;

 private:
  friend RegistrationLock lock_registrations(std::chrono::milliseconds wait);
  friend RegistrationRun run_registration(const RegistrationLock& lock, std::string_view command, std::string_view file,
                                          std::string_view group, std::string_view comment);
  friend RegistrationRun run_registration(const RegistrationLock& lock, const StagedUpload& upload,
                                          std::string_view command, std::string_view file, std::string_view group,
                                          std::string_view comment);
  std::intptr_t handle_ = -1;
  std::string error_;
};

// Takes the registration lock of the store that ./ZEL_PATH.inf names (as dobby-register finds it),
// waiting at most `wait` for another holder. Not held, with error() saying why, when the wait ran
// out ("the registration lock of the store '../zeldata/' stayed taken for 30000 ms") or the store's
// root cannot be opened.
[[nodiscard]] RegistrationLock lock_registrations(std::chrono::milliseconds wait);

// An upload on its way to SetValueFile/FileData: written under a name of its own beside it
// ("FileData.<random>.part"), so that no run of the command ever sees part of it and two uploads
// being written never meet. The name is removed again unless stage() moved it. Move-only.
class StagedUpload {
 public:
  StagedUpload() noexcept = default;  // nothing open; ok() is false
  StagedUpload(StagedUpload&& other) noexcept;
  StagedUpload& operator=(StagedUpload&& other) noexcept;
  StagedUpload(const StagedUpload&) = delete;
  StagedUpload& operator=(const StagedUpload&) = delete;
  ~StagedUpload();

  // Appends `bytes`. False, with error() set, once anything failed.
  bool write(std::string_view bytes) noexcept;
  // Flushes the upload to disk and moves it over FileData in one step, replacing an upload left
  // there by an earlier run, while `lock` is held. False, with error() set, when the lock is not
  // held, a write failed or the flush or the move failed; the upload's own name is then removed.
  // A staged upload stays open until it goes: keep it until its run has ended, so that no other
  // file can come to have its identity meanwhile.
  bool stage(const RegistrationLock& lock) noexcept;
  [[nodiscard]] bool ok() const noexcept { return fd_ >= 0 && error_.empty(); }
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
  // The first failure, one line; "" while there was none.
  [[nodiscard]] const std::string& error() const noexcept { return error_; }
  // Which file the upload is, as dobby-register is told it (run_registration); "" when none is open.
  [[nodiscard]] const std::string& identity() const noexcept { return identity_; }

 private:
  friend StagedUpload begin_upload();
  friend bool withdraw_staged_upload(const RegistrationLock& lock, StagedUpload& upload, std::string& error);
  void discard() noexcept;
  int fd_ = -1;
  bool staged_ = false;  // moved to FileData: its name is no longer its own to remove
  std::uint64_t size_ = 0;
  std::string path_;
  std::string target_;
  std::string identity_;
  std::string error_;
};

// Creates a new upload in the staging directory of the store that ./ZEL_PATH.inf names. Check
// ok() (error() says why it could not be created).
[[nodiscard]] StagedUpload begin_upload();

// What one run of dobby-register said.
struct RegistrationRun {
  enum class Result { registered, not_registered, could_not_run };
  Result result = Result::could_not_run;
  std::string messages;  // what the command wrote (standard error and output), one message a line
  std::string trouble;   // for could_not_run: why, one line
};

// Starts `command` in the working directory with the site's four tokens (the file-name token as
// its argv[0]; the pattern name empty), waits for it and reads ./TimeExec.dat: "0" is registered,
// "-1" not registered; anything else, an exit status that leaves no result, or a command that
// cannot be started is could_not_run, with `trouble` saying why. `lock` must be held (else
// could_not_run, and the command is not started): only then is TimeExec.dat this run's own.
[[nodiscard]] RegistrationRun run_registration(const RegistrationLock& lock, std::string_view command,
                                               std::string_view file, std::string_view group, std::string_view comment);

// The same for the upload that `upload` staged: the command is told which file that is (a fifth
// token, "upload_arg=IDENTITY") and files no other, refusing (not_registered, its message saying
// so) when another stands at FileData. `upload` must be one that begin_upload() made (else
// could_not_run).
[[nodiscard]] RegistrationRun run_registration(const RegistrationLock& lock, const StagedUpload& upload,
                                               std::string_view command, std::string_view file, std::string_view group,
                                               std::string_view comment);

// Takes back `upload` from SetValueFile/FileData after its run (the command leaves a refused upload
// there), while `lock` is held, and lets it go (closed, as its destructor would): the page that
// staged it and ran the command removes it, so that no refused upload stays behind for the next run
// or the checker. Only the very file staged is removed, looked for in the staging directory opened
// where it stands (no link followed): another file at FileData, such as one that another account
// renamed into the place, is left standing. True when nothing of the upload stands there any more
// (also when it never did); false, with `error` saying why, when the lock is not held, another file
// stands there ("... is not the upload this page staged; it was left standing") or the removal
// failed.
bool withdraw_staged_upload(const RegistrationLock& lock, StagedUpload& upload, std::string& error);

}  // namespace zel
