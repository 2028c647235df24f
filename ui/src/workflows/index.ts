export { SpaceWorkflows, WorkflowList } from './SpaceWorkflows';
export type { ChannelChoice } from './WorkflowSheet';
