#include "platform/gtk/run.h"

int main(int argc, char** argv) { platform::gtk::run(argc, argv); }
