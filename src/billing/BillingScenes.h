#pragma once

namespace platform {
class Storyboard;
}

namespace billing {

// "consultationpayment", "showconsultation", "viewsummary" and "paymentpage".
void registerBillingScenes(platform::Storyboard &storyboard);

} // namespace billing
