/*
 * Maps each payment scene name to its controller class on the given storyboard, so instantiating
 * one of the four scenes by name yields that class. It has to run on the same storyboard the
 * scenes are later instantiated from, before the first such lookup.
 */
#include "PaymentScenes.h"

#include "consultationPaymentTableViewController.h"
#include "paymentTableViewController.h"
#include "showConsultationTableViewController.h"
#include "viewSummaryTableViewController.h"

#include "platform/Storyboard.h"

namespace billing {

void registerPaymentScenes(platform::Storyboard &storyboard)
{
    storyboard.registerScene<consultationPaymentTableViewController>(
        QStringLiteral("consultationpayment"));
    storyboard.registerScene<showConsultationTableViewController>(
        QStringLiteral("showconsultation"));
    storyboard.registerScene<viewSummaryTableViewController>(QStringLiteral("viewsummary"));
    storyboard.registerScene<paymentTableViewController>(QStringLiteral("paymentpage"));
}

} // namespace billing
