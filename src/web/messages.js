// The kinds of message between the page and its workers, and between a
// run's lead and the workers it hands jobs to, each named once: the page's
// script and the workers' both begin with this table.
const kMessages = Object.freeze({
  // The page to a lead, an answerer or a worker it starts for a lead.
  live: 'live',
  run: 'run',
  question: 'question',
  listen: 'listen',
  said: 'said',
  entryNoted: 'entry-noted',
  cancel: 'cancel',
  attach: 'attach',
  workers: 'workers',
  workerLost: 'worker-lost',
  // A lead to its workers.
  worker: 'worker',
  job: 'job',
  // A worker to its lead.
  jobDone: 'job-done',
  counted: 'counted',
  // A lead, an answerer or a worker to whom it answers.
  line: 'line',
  error: 'error',
  progress: 'progress',
  status: 'status',
  failure: 'failure',
  // A lead or a worker to the page: a step of an entry it makes in the folder.
  entry: 'entry',
  workersWanted: 'workers-wanted',
  endWorker: 'end-worker',
  answer: 'answer',
  done: 'done',
  failed: 'failed',
});
