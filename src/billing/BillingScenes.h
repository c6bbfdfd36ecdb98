#pragma once

namespace platform {
class Storyboard;
}

namespace billing {

// Registers the billing and props scenes: "billingsearch" BillingSearchVC, "billingreport"
// BillingReportsViewController, "BiilingDetailVC" BillingDetailVC, "defaulters" DefaultersVC,
// "props" PropsViewController, "propdetails" PropsDetailsViewController, "propsDetail"
// propsDeatilVC and "inventory" inventoryStockViewController.
void registerBillingScenes(platform::Storyboard &storyboard);

} // namespace billing
