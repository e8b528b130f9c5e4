#include "platform/linux/PamAccountPassword.h"

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "CorvaneCore/Crypto.h"

namespace platform {

namespace {

struct Reply {
  std::string_view password;
  bool asked = false;
};

// Answers the stack's hidden prompt with the password; any other prompt is
// refused, so the check never waits for input nobody can give.
int converse(int count, const pam_message** messages, pam_response** out, void* data) {
  auto* reply = static_cast<Reply*>(data);
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* responses = static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
  if (!responses) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF: {
        auto* copy = static_cast<char*>(std::malloc(reply->password.size() + 1));
        if (!copy) break;
        std::memcpy(copy, reply->password.data(), reply->password.size());
        copy[reply->password.size()] = '\0';
        responses[i].resp = copy;
        reply->asked = true;
        continue;
      }
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO:
        continue;
      default:
        break;
    }
    // Refused: release what was answered so far, wiping the passwords.
    for (int j = 0; j < count; ++j)
      if (responses[j].resp) {
        corvane::Crypto::wipe({responses[j].resp, std::strlen(responses[j].resp)});
        std::free(responses[j].resp);
      }
    std::free(responses);
    return PAM_CONV_ERR;
  }
  *out = responses;
  return PAM_SUCCESS;
}

}  // namespace

PamAccountPassword::PamAccountPassword(std::string user, std::string service,
                                       std::optional<std::filesystem::path> confdir)
    : user_(std::move(user)), service_(std::move(service)), confdir_(std::move(confdir)) {}

std::optional<std::string> PamAccountPassword::currentUser() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name) return std::nullopt;
  return std::string(found->pw_name);
}

AccountPasswordCheck PamAccountPassword::check(std::string_view password) {
  // An empty password is never the account's, whatever the stack allows.
  if (password.empty() || password.find('\0') != std::string_view::npos) return AccountPasswordCheck::wrong();
  Reply reply{password};
  pam_conv conv{&converse, &reply};
  pam_handle_t* pamh = nullptr;
  int rc = confdir_ ? pam_start_confdir(service_.c_str(), user_.c_str(), &conv, confdir_->c_str(), &pamh)
                    : pam_start(service_.c_str(), user_.c_str(), &conv, &pamh);
  if (rc != PAM_SUCCESS) {
    std::string why = pamh ? pam_strerror(pamh, rc) : "PAM could not start";
    if (pamh) pam_end(pamh, rc);
    return AccountPasswordCheck::unavailable(why);
  }
  rc = pam_authenticate(pamh, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  std::string why = pam_strerror(pamh, rc);
  pam_end(pamh, rc);
  switch (rc) {
    case PAM_SUCCESS:
      // A stack that never asked for the password proved nothing about it.
      return reply.asked ? AccountPasswordCheck::accepted()
                         : AccountPasswordCheck::unavailable("the PAM stack did not ask for the password");
    case PAM_AUTH_ERR:
    case PAM_USER_UNKNOWN:
    case PAM_MAXTRIES:
      return AccountPasswordCheck::wrong();
    default:
      return AccountPasswordCheck::unavailable(why);
  }
}

std::shared_ptr<AccountPassword> systemAccountPassword() {
  auto user = PamAccountPassword::currentUser();
  if (!user) return nullptr;
  return std::make_shared<PamAccountPassword>(*user);
}

}  // namespace platform
