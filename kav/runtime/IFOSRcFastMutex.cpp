/*
 * Wraps a fast mutex of the scf_os layer and converts its return codes to IFOS codes. When
 * creation fails the handle stays null, and every later request or release returns
 * IFOS_RC_NO_OBJECT instead of touching the layer.
 */
#include "kav/runtime/IFOSRcFastMutex.h"

#include "kav/runtime/KavTrace.h"

IFOSRcFastMutex::IFOSRcFastMutex(unsigned long* rc) : m_pMutex(nullptr) {
  const int scfRc = scf_os_fastmutex_create(&m_pMutex);
  if (scfRc != 0) {
    KAV_TRACE(KAVE, "IFOSRcFastMutex: creation failed rc=0x%X", scfRc);
    m_pMutex = nullptr;
  }
  // Reports the converted creation code, including the success code, when the caller asks for it.
  if (rc != nullptr) *rc = ifosrc_convert_scf_rc(scfRc);
}

IFOSRcFastMutex::~IFOSRcFastMutex() {
  if (m_pMutex != nullptr) scf_os_fastmutex_destroy(m_pMutex);
}

// Success, by far the most frequent answer, needs no conversion.
unsigned long IFOSRcFastMutex::mutexRelease() {
  if (m_pMutex == nullptr) return IFOS_RC_NO_OBJECT;
  const int rc = scf_os_fastmutex_unlock(m_pMutex);
  return rc == 0 ? IFOS_RC_OK : ifosrc_convert_scf_rc(rc);
}

unsigned long IFOSRcFastMutex::mutexRequest() {
  if (m_pMutex == nullptr) return IFOS_RC_NO_OBJECT;
  const int rc = scf_os_fastmutex_lock(m_pMutex);
  return rc == 0 ? IFOS_RC_OK : ifosrc_convert_scf_rc(rc);
}
