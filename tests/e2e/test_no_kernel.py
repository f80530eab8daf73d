"""With no kernel anywhere the shell reports it, shows the dialog and ends with status 1 after OK."""
from harness import Shell, close_window, find_windows, press_key, wait_window

NOT_FOUND = ("[torvelin-shell] FATAL: Kernel not found. Build it first: desktop/build-kernel.sh "
             "(or set TORVELIN_KERNEL_DIR for dev).")


def test_missing_kernel_is_fatal_with_dialog(tmp_path):
    empty = tmp_path / "empty"
    empty.mkdir()
    with Shell(kernel_dir=empty, cwd=tmp_path) as shell:
        shell.start()
        dialog = wait_window("TORVELIN could not start")
        # Nothing happens until the user answers: the FATAL line is written, the exit is not begun.
        assert shell.stderr_lines() == [NOT_FOUND]
        assert shell.process.poll() is None
        press_key(dialog, "Return")
        assert shell.wait_exit(timeout=30) == 1
        assert shell.stderr_lines() == [
            NOT_FOUND,
            "[shell] exit requested \u2014 shutting down kernel (SIGINT \u2192 close-flush)",
            "[shell] exit \u2014 ensuring kernel shutdown",
        ]
        assert not find_windows("TORVELIN could not start")


def test_dialog_closed_by_window_manager_also_ends_with_status_1(tmp_path):
    with Shell(kernel_dir=tmp_path / "nowhere", cwd=tmp_path) as shell:
        shell.start()
        close_window(wait_window("TORVELIN could not start"))
        assert shell.wait_exit(timeout=30) == 1
