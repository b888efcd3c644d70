#pragma once

#include <qel/serialization/drivers/IDataDriver.h>

namespace QEL::Serialization {

/// Gives a driver an object manager and a draw context for the length of a scope.
class [[nodiscard]] DriverLoan {
public:
    DriverLoan(IDataDriver& driver, PersistentObjectManager* manager, ADrawContext& drawContext)
        : mDriver(driver), mOwnManager(driver.ObjectManager()), mOwnDrawContext(driver.DrawContext()) {
        driver.ObjectManager(manager);
        driver.DrawContext(&drawContext);
    }

    DriverLoan(const DriverLoan&) = delete;
    DriverLoan& operator=(const DriverLoan&) = delete;

    ~DriverLoan() {
        mDriver.ObjectManager(mOwnManager);
        mDriver.DrawContext(mOwnDrawContext);
    }

private:
    IDataDriver& mDriver;
    PersistentObjectManager* mOwnManager;
    ADrawContext* mOwnDrawContext;
};

} // namespace QEL::Serialization
