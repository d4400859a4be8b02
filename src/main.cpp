/*
 * Calls player::withdraw_proxy_exemptions, then hands the command line to platform::gtk::run.
 */
#include "platform/gtk/run.h"
#include "player/proxy_exemptions.h"

int main(int argc, char** argv) {
  player::withdraw_proxy_exemptions();
  platform::gtk::run(argc, argv);
}
