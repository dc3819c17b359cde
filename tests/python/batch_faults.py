"""A worker plugin for the batch fault tests: it logs every output a worker
commits and kills its own worker process at chosen moments.

Dask sends the plugin to every worker, restarted ones included, so the log
covers the whole batch; each kill happens once per batch (a flag file,
created exclusively, says it has).
"""

import os
import signal

from distributed.diagnostics.plugin import WorkerPlugin


def _first(flag):
    try:
        os.close(os.open(flag, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
        return True
    except FileExistsError:
        return False


class Faults(WorkerPlugin):
    name = "pagestruct-faults"

    def __init__(self, log, flags, kill_while_writing, kill_after_writing):
        self.log, self.flags = str(log), str(flags)
        self.kill_while_writing, self.kill_after_writing = kill_while_writing, kill_after_writing

    def setup(self, worker):
        import pagestruct.batch as batch

        write = batch._write_output
        plugin = self

        def faulty_write(dest, data, stamp):
            name = os.path.basename(dest)
            if name == plugin.kill_while_writing and _first(os.path.join(plugin.flags, "while")):
                # Half the output in the temporary file, then the worker dies.
                with open(batch._temp_path(dest, stamp), "wb") as f:
                    f.write(data[: len(data) // 2])
                os.kill(os.getpid(), signal.SIGKILL)
            write(dest, data, stamp)
            fd = os.open(plugin.log, os.O_WRONLY | os.O_APPEND | os.O_CREAT)
            os.write(fd, (name + "\n").encode())
            os.close(fd)
            if name == plugin.kill_after_writing and _first(os.path.join(plugin.flags, "after")):
                # The output is complete but its task's result never reaches
                # the scheduler, which runs the task again.
                os.kill(os.getpid(), signal.SIGKILL)

        batch._write_output = faulty_write
