// SPDX-License-Identifier: BSD-3-Clause
// ravctl: scripting and servicing of powerline stations from the command
// line, over the client layer and the exported functions of libravlink.so.
#include "cli.h"
#include "client/api.h"

int main(int argc, char** argv) {
  client::setApi(client::realApi());
  return ravctl::Main(argc, argv);
}
