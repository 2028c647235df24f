// A space's workflows on its settings page (admins only): each with its
// channel, schedule and state as the core words them, its message (or why
// this device cannot show it), and pause, edit and delete; a sheet writes a
// new one.
import { useEffect, useState } from 'react';
import './workflows.css';
import { Failure, useAction } from '../screens/sign-in/form';
import { useSlice, type SpaceWorkflow } from '../core';
import { workflowsApi, type WorkflowsApi } from './api';
import { NO_TEXT } from './form';
import { WorkflowSheet, type ChannelChoice } from './WorkflowSheet';

export const NO_WORKFLOWS = 'No workflows yet. A workflow welcomes people who join a channel, or posts a message on a schedule.';

function WorkflowRow({ workflow, api, onEdit }: { workflow: SpaceWorkflow; api: Pick<WorkflowsApi, 'updateWorkflow' | 'deleteWorkflow'>; onEdit: () => void }) {
  const { busy, error, run } = useAction();
  const pause = (paused: boolean) =>
    void run(() => api.updateWorkflow({ spaceId: workflow.spaceId, workflowId: workflow.id, name: null, text: null, repeat: null, minute: null, tz: null, weekday: null, paused }));
  return (
    <li className="workflow-row" aria-label={workflow.name}>
      <h3>{workflow.name}</h3>
      <p className="workflow-schedule">
        #{workflow.channel} · {workflow.schedule}
      </p>
      <p className="workflow-text">{workflow.text ?? NO_TEXT}</p>
      <p className="workflow-status" role="status">
        {workflow.status}
      </p>
      <div className="workflow-actions">
        <button type="button" className="button" disabled={busy} onClick={onEdit}>
          Edit
        </button>
        {!workflow.stopped && (
          <button type="button" className="button" disabled={busy} onClick={() => pause(!workflow.paused)}>
            {workflow.paused ? 'Resume' : 'Pause'}
          </button>
        )}
        <button type="button" className="button danger" disabled={busy} onClick={() => void run(() => api.deleteWorkflow(workflow.spaceId, workflow.id))}>
          Delete
        </button>
      </div>
      <Failure text={error} />
    </li>
  );
}

/** The list as shown from given workflows; `null` while they load. */
export function WorkflowList({ spaceId, workflows, channels, api }: { spaceId: string; workflows: SpaceWorkflow[] | null | undefined; channels: ChannelChoice[]; api: WorkflowsApi }) {
  const [sheet, setSheet] = useState<{ editing?: SpaceWorkflow } | null>(null);
  return (
    <section className="manage-section" aria-label="Workflows">
      <h2>Workflows</h2>
      {workflows && workflows.length === 0 && <p className="field-hint">{NO_WORKFLOWS}</p>}
      {workflows && workflows.length > 0 && (
        <ul className="workflow-list">
          {workflows.map((workflow) => (
            <WorkflowRow key={workflow.id} workflow={workflow} api={api} onEdit={() => setSheet({ editing: workflow })} />
          ))}
        </ul>
      )}
      <button type="button" className="button" disabled={channels.length === 0} onClick={() => setSheet({})}>
        New workflow
      </button>
      {sheet && <WorkflowSheet spaceId={spaceId} channels={channels} editing={sheet.editing} api={api} onClose={() => setSheet(null)} />}
    </section>
  );
}

/** The space's workflows from the core's `workflows` slice, loaded when shown. */
export function SpaceWorkflows({ spaceId, channels, api = workflowsApi }: { spaceId: string; channels: ChannelChoice[]; api?: WorkflowsApi }) {
  const workflows = useSlice('workflows', spaceId);
  const { error, run } = useAction();
  useEffect(() => {
    void run(() => api.loadWorkflows(spaceId));
  }, [api, run, spaceId]);
  return (
    <>
      <WorkflowList spaceId={spaceId} workflows={workflows} channels={channels} api={api} />
      <Failure text={error} />
    </>
  );
}
