/*
 * Registers eight billing and props screens with a storyboard, under the string keys that other
 * screens use to instantiate them.
 */
#include "BillingScenes.h"

#include "BillingDetailVC.h"
#include "BillingReportsViewController.h"
#include "BillingSearchVC.h"
#include "DefaultersVC.h"
#include "MaterialsScreen.h"
#include "PropsDetailsViewController.h"
#include "PropsViewController.h"
#include "inventoryStockViewController.h"
#include "propsDeatilVC.h"

#include "platform/Storyboard.h"

namespace billing {

void registerBillingScenes(platform::Storyboard &storyboard)
{
    storyboard.registerScene<BillingSearchVC>(QStringLiteral("billingsearch"));
    storyboard.registerScene<BillingReportsViewController>(QStringLiteral("billingreport"));
    // BillingSearchVC::didSelectRow asks for exactly this key, so the two strings must match
    // letter for letter.
    storyboard.registerScene<BillingDetailVC>(QStringLiteral("BiilingDetailVC"));
    storyboard.registerScene<DefaultersVC>(QStringLiteral("defaulters"));
    storyboard.registerScene<PropsViewController>(QStringLiteral("props"));
    storyboard.registerScene<PropsDetailsViewController>(QStringLiteral("propdetails"));
    storyboard.registerScene<propsDeatilVC>(QStringLiteral("propsDetail"));
    storyboard.registerScene<inventoryStockViewController>(QStringLiteral("inventory"));
}

} // namespace billing
