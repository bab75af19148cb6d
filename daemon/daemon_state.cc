/*
 * Defines the daemon's process-wide flags and per-request values, which start out as no client,
 * request or reload.
 */
#include "daemon_state.h"

volatile sig_atomic_t reloadFlag = 0;
volatile sig_atomic_t childStopFlag = 0;
volatile sig_atomic_t requestInProgress = 0;

int processId = 0;
char clientAddressText[kClientAddressSize];

uint32_t requestOptions = 0;
uint32_t conditionsEnabled = 0;
char* envelopeFrom = nullptr;
vxStringList envelopeRecipients(1);

char* rejectReason = nullptr;
