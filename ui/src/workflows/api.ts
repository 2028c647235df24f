// What the workflows screens ask of the core, bound to the core surface's
// operations. Components take the part they use, so tests give them a fake.
import { coreCall } from '../core';
import type { Operations } from '../core';

export type CreateWorkflowArgs = Operations['createWorkflow']['args'];
export type UpdateWorkflowArgs = Operations['updateWorkflow']['args'];

export interface WorkflowsApi {
  loadWorkflows(spaceId: string): Promise<unknown>;
  /** Answers the new workflow's id. */
  createWorkflow(args: CreateWorkflowArgs): Promise<string>;
  updateWorkflow(args: UpdateWorkflowArgs): Promise<unknown>;
  deleteWorkflow(spaceId: string, workflowId: string): Promise<unknown>;
}

export const workflowsApi: WorkflowsApi = {
  loadWorkflows: (spaceId) => coreCall('loadWorkflows', { spaceId }),
  createWorkflow: (args) => coreCall('createWorkflow', args),
  updateWorkflow: (args) => coreCall('updateWorkflow', args),
  deleteWorkflow: (spaceId, workflowId) => coreCall('deleteWorkflow', { spaceId, workflowId }),
};
