// Expense resolutions pulled from the service and booked into the Firebird ERP (TMarlo2_Booking).

#include "WizardVar.h"
#include "uMarlo2_Booking.h"
#include "uMarlo2_Link.h"

namespace corvane {

namespace {

// Withdraws the rows of one expense resolution that failed half way.
const char* const kResolutionSavepoint = "CV_RESOLUTION";

} // namespace

void TMarlo2_Link::InsertExpenseResolutions(TJson& List) {
    TraceLog("Marlo2.0 Corvane 경비 결의내역 추가 시작");
    TMarlo2_Booking booking(DM, WoplCd);
    auto& db = DM.FIBDatabase;
    for (auto& r : List["RESOL_REC"]) {
        if (!r.is_object())
            continue; // not a resolution: counted as failed, never confirmed
        r["SUCCESS"] = kResolutionFailure;
        db.Savepoint(kResolutionSavepoint);
        try {
            booking.Book(r);
            db.ReleaseSavepoint(kResolutionSavepoint);
            r["SUCCESS"] = kResolutionSuccess;
        } catch (const std::exception& e) {
            TraceLog(std::string("Marlo2.0 Corvane 경비 결의내역 추가 실패: ") + e.what());
            RequireStepTransaction(db); // the resolutions before it are gone with a dropped attachment
            // A half-booked resolution must not be committed with the others: withdraw its rows,
            // or fail the whole step when that is impossible.
            try {
                db.RollbackToSavepoint(kResolutionSavepoint);
                db.ReleaseSavepoint(kResolutionSavepoint);
            } catch (const std::exception& undo) {
                TraceLog(std::string("오류결의서 되돌리기 실패: ") + undo.what());
                throw ELinkStepError(
                    "Marlo2.0 Corvane 경비 결의내역 추가 실패(오류결의서 되돌리기 실패. 일반경비 전체 "
                    "연동자료 실패로처리.)");
            }
        }
    }
    TraceLog("Marlo2.0 Corvane 경비 결의내역 추가  종료");
    // The list is written out for the trace only where somebody reads it.
    if (DevMode)
        TraceLog("경비결의내역 성공여부체크:" + CompactJson(List));
}

} // namespace corvane
