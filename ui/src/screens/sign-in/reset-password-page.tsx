// /reset-password?token=…
import { coreCall } from '../../core';
import { ResetPage } from './reset-page';

export default function ResetPasswordPage() {
  return (
    <ResetPage
      title="Choose a new password"
      label="New password"
      repeatLabel="New password again"
      done="Your password has been changed"
      pin={false}
      send={(token, password, repeated) => coreCall('resetPassword', { token, password, repeated })}
    />
  );
}
