// store_credential, get_credential, delete_credential: the page's small secrets (the OMDb key) in
// the OS credential store. No store, lock or file of ours is involved.
#include "app/command.h"
#include "persist/credential_store.h"

namespace commands::credentials {

namespace {

namespace cred = persist::credentials;

app::CommandResult store_credential(app::Context& cx) {
  auto key = cx.args.get<std::string>("key");
  if (!key) return std::move(key).take_error();
  auto value = cx.args.get<std::string>("value");
  if (!value) return std::move(value).take_error();
  if (auto st = cred::store(*key, *value); !st) return std::move(st).take_error();
  return app::null_result();
}

app::CommandResult get_credential(app::Context& cx) {
  auto key = cx.args.get<std::string>("key");
  if (!key) return std::move(key).take_error();
  auto secret = cred::get(*key);
  if (!secret) return std::move(secret).take_error();
  return app::to_result(*secret);
}

app::CommandResult delete_credential(app::Context& cx) {
  auto key = cx.args.get<std::string>("key");
  if (!key) return std::move(key).take_error();
  if (auto st = cred::remove(*key); !st) return std::move(st).take_error();
  return app::null_result();
}

}  // namespace

MORV_REGISTER_COMMAND(store_credential, "credentials");
MORV_REGISTER_COMMAND(get_credential, "credentials");
MORV_REGISTER_COMMAND(delete_credential, "credentials");

}  // namespace commands::credentials
