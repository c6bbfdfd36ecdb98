#pragma once

namespace platform {
class Storyboard;
}

namespace billing {

// Registers the payment scenes: "consultationpayment", "showconsultation", "viewsummary" and
// "paymentpage".
void registerPaymentScenes(platform::Storyboard &storyboard);

} // namespace billing
