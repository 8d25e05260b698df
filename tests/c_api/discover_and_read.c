/* SPDX-License-Identifier: BSD-3-Clause */
/* What an application written in C does first: list the adapters, discover
 * the stations behind one, open the first station and read its firmware
 * version (parameter 75). Usage: discover_and_read [DEVICE-PASSWORD].
 * The adapter is the one named by RAVLINK_HOST_IF, else the first listed.
 * Exit status 0 only when a station answered the read. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ravlink.h"

#define VERSION_BYTES 40u

static void print_node(const ts_kivra_node* n) {
  printf("station %02X:%02X:%02X:%02X:%02X:%02X kind %u mmv %u text '%s'\n", n->mac[0], n->mac[1], n->mac[2],
         n->mac[3], n->mac[4], n->mac[5], (unsigned)n->kind, (unsigned)n->mmv, n->text != NULL ? n->text : "");
}

int main(int argc, char** argv) {
  const char* dpw = argc > 1 ? argv[1] : "";
  const char* wanted = getenv("RAVLINK_HOST_IF");
  tS_ravlink_if* devs;
  const tS_ravlink_if* dev = NULL;
  const tS_ravlink_if* d;
  ts_kivra_node* nodes = NULL;
  tS_APFW_GET_PARAM_Result get;
  char station[20];
  char version[VERSION_BYTES + 1];
  int attempt;
  int status = 1;

  ravlink_ini();
  devs = ravlink_findalldevs();
  for (d = devs; d != NULL; d = d->next) {
    printf("adapter %u %s %s\n", (unsigned)d->index, d->name, d->mac);
    if (dev == NULL && (wanted == NULL || strcmp(d->name, wanted) == 0)) dev = d;
  }
  if (dev == NULL) {
    fprintf(stderr, "no adapter\n");
    goto out;
  }

  /* A station may miss one round of requests; try a few. */
  for (attempt = 0; attempt < 4 && nodes == NULL; ++attempt) nodes = ravlink_discovery(dev->mac, 500);
  if (nodes == NULL) {
    fprintf(stderr, "no station answered on %s\n", dev->name);
    goto out;
  }
  {
    const ts_kivra_node* n;
    for (n = nodes; n != NULL; n = n->next) print_node(n);
  }

  snprintf(station, sizeof station, "%02X:%02X:%02X:%02X:%02X:%02X", nodes->mac[0], nodes->mac[1], nodes->mac[2], nodes->mac[3],
          nodes->mac[4], nodes->mac[5]);
  ravlink_set_mmv(nodes->mmv);
  if (ravlink_open_by_MAC(dev->mac, station, dpw) != 1) {
    fprintf(stderr, "cannot open %s on %s\n", station, dev->name);
    goto out;
  }

  memset(&get, 0, sizeof get);
  Exec_APFW_GET_PARAM(75, &get);
  if (get.status != RAVLINK_STATUS_DECODED) {
    fprintf(stderr, "reading parameter 75 of %s: status %u\n", station, get.status);
    goto out;
  }
  {
    unsigned i;
    unsigned n = get.cnf.NumValues < VERSION_BYTES ? get.cnf.NumValues : VERSION_BYTES;
    /* No array, no values, whatever the count says. */
    if (get.cnf.Values == NULL) n = 0;
    for (i = 0; i < n; ++i) version[i] = (char)get.cnf.Values[i];
    version[n] = '\0';
    /* The version text is padded with spaces. */
    while (n > 0 && (version[n - 1] == ' ' || version[n - 1] == '\0')) version[--n] = '\0';
  }
  Free_APFW_GET_PARAM_CNF(&get.cnf);
  printf("station %s firmware '%s'\n", station, version);
  status = 0;

out:
  ravlink_freediscoveryinfo(nodes);
  ravlink_freealldevs(devs);
  ravlink_close();
  return status;
}
