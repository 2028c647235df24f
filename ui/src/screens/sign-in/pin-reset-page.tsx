// /phone/pin-reset?token=…
import { coreCall } from '../../core';
import { ResetPage } from './reset-page';

export default function PinResetPage() {
  return (
    <ResetPage
      title="Choose a new PIN"
      label="New PIN"
      repeatLabel="New PIN again"
      done="Your PIN has been changed"
      pin
      send={(token, pin, repeated) => coreCall('resetPin', { token, pin, repeated })}
    />
  );
}
