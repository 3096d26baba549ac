// A page as the site's upload page is, reduced to what a killed page does before it dies: it
// stages an upload under the registration lock and runs the command given as its one argument
// (the test kills it while that runs).
#include <chrono>

#include <zel/registration.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  zel::StagedUpload upload = zel::begin_upload();
  if (!upload.write("the killed page's upload")) return 1;
  const zel::RegistrationLock lock = zel::lock_registrations(std::chrono::seconds(5));
  if (!upload.stage(lock)) return 1;
  (void)zel::run_registration(lock, upload, argv[1], "f01", "g1", "c");
  return 0;
}
