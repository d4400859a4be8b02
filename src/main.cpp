#include "core/freed_memory.h"
#include "platform/gtk/run.h"
#include "player/proxy_exemptions.h"

int main(int argc, char** argv) {
  core::return_large_blocks_to_the_system();
  player::withdraw_proxy_exemptions();
  platform::gtk::run(argc, argv);
}
