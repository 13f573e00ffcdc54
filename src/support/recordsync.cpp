/*
 * Raw bytes of a gated field are written, read in, or skipped when checking.
 */
#include "support/recordsync.h"


namespace qubo {

void TRecordSync::Bytes(void* data, int64_t n, RecordGate gate) {
  if (!Has(gate) || n <= 0) return;
  if (Writing()) return w_->Bytes(data, n);
  if (Reading()) return r_->Read(data, n);
  r_->Skip(n);
}

}  // namespace qubo
