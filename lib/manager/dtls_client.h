// DTLS client (module "dtls_client"): with encryption on (KLIVM_ENC_MODE
// CIPHER), datagrams to and from the configured IP command devices travel
// inside DTLS sessions; every other datagram stays plain UDP. The datagram
// endpoint (platform/udpep.h) calls in through rep_secure_ops_t; the IP
// command-device client reports I/O errors through its seam.
//
// The entry points take one process-wide lock, so the endpoint may call
// them from any thread.
#pragma once
#include <cstdint>

#include "access/klivmcfg.h"
#include "manager/dtls_session.h"

// 1 when the address is a configured IP command device, 0 when not, -1 on an
// internal error.
int is_ipcmd_inklivmcmd(const cfg_saddr_t *addr);
// 0 equal, 1 not, -1 internal error.
int ipcmdcmp(const cmddev_ent_t *ent, const cfg_saddr_t *addr);
int ipaddrcmp(const char *text, const cfg_saddr_t *addr);
int portcmp(const char *text, const cfg_saddr_t *addr);

dtls_session_t *prepare_session(int sock, const cfg_saddr_t *addr, uint32_t addrlen);
// The count written or read (at least 1), else a value below 1.
int dtls_send(int sock, const void *data, int len, const cfg_saddr_t *addr, uint32_t addrlen);
int dtls_recv(int sock, void *buf, int size, const cfg_saddr_t *addr, uint32_t addrlen);
int report_error(const cfg_saddr_t *addr, uint32_t addrlen);
int dtls_close(int sock);

// Installs the channel: the endpoint's secure layer, the IP command-device
// client's error report and the configuration reader's library loader.
void dtls_install();
