/*
 * Reads the signed-in user's own profile and the verified mark of another user's.
 */
#include "PlimoTransport/ProfileAPI.h"

#include "PlimoTransport/APIClient.h"

namespace plimo {

MeDTO MeDTO::fromJson(const Json& j) {
  MeDTO m;
  // The only required member. The others stay unset when absent, so an unset is_verified means the
  // reply did not say, which differs from false.
  m.user_id = json::req<std::string>(j, "user_id");
  m.display_name = json::opt<std::string>(j, "display_name");
  m.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  m.is_verified = json::opt<bool>(j, "is_verified");
  return m;
}

UserProfileDTO UserProfileDTO::fromJson(const Json& j) { return {json::opt<bool>(j, "is_verified")}; }

QCoro::Task<MeDTO> APIClient::me() { co_return co_await get<MeDTO>("auth/me"); }

QCoro::Task<UserProfileDTO> APIClient::userProfile(std::string userID) {
  std::string path = "users/" + pathSegment(userID) + "/profile";
  co_return co_await request<UserProfileDTO>(std::move(path), "GET", std::nullopt);
}

}  // namespace plimo
