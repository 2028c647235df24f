// The notification settings screens, loaded with their routes.
export { ChatNotificationsScreen } from './ChatNotificationsScreen';
export { NotificationSettingsScreen } from './NotificationSettings';
