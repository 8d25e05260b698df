// Transaction layer: the one call through which executors run a
// request/confirmation exchange.
#pragma once

#include "core/n2/protocol_packet.h"
#include "ravlink.h"

// Sends req and waits for its confirmation. True: a confirmation (proper or
// the error confirmation 0xA069) was stored and copied into cnf; false: no
// answer after the request's attempts.
bool ExecTransaction(TTxPacket& req, TRxPacket& cnf);

// Fills rec from an error confirmation's body; false when the body has fewer
// than 4 bytes.
bool SetErrorCNFStruct(tS_APL2C_ERROR_CNF* rec, const TRxPacket& cnf);
