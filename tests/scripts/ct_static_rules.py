#!/usr/bin/env python3
"""The rules of the static constant-time check (ct/static_check.py) on
made-up functions (tests/fixtures/ct-static/made_up.cpp), so that the check
cannot pass by finding nothing:

    ct_static_rules.py SOURCE_ROOT CXX
"""

import contextlib
import io
import os
import subprocess
import sys
import tempfile
import unittest

ROOT, CXX = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(ROOT, "ct"))
try:
    import elftools  # noqa: F401
except ImportError:
    print("ct_static_rules: python3-pyelftools is missing (scripts/setup installs it)")
    sys.exit(77)
import static_check  # noqa: E402

FIXTURE = os.path.join(ROOT, "tests", "fixtures", "ct-static", "made_up.cpp")


class Rules(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.lib = os.path.join(cls.tmp.name, "made_up.so")
        subprocess.run([CXX, "-O2", "-g", "-shared", "-fPIC", "-o", cls.lib, FIXTURE],
                       check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_check(self, entries, allowed=""):
        path = os.path.join(self.tmp.name, "allowed.txt")
        with open(path, "w") as f:
            f.write(allowed)
        args = ["--source-root", ROOT, "--allowed", path, "--jobs", "1"]
        for e in entries:
            args += ["--entry", e]
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = static_check.main(args + [self.lib])
        return status, out.getvalue() + err.getvalue()

    def test_each_leak_is_found(self):
        cases = [
            ("branch_on_k1", "branch", "ja "),
            ("kortest_jne", "branch", "jne "),
            ("gather_secret_index", "address", "vpgatherqq"),
            ("byte_early_exit", "branch", "je "),
            ("byte_indexed_load", "address", "mov "),
            ("words_or_branch", "branch", "jne "),
            ("divide_by_secret", "divide", "div "),
            ("compares", "call", "memcmp"),
        ]
        for function, kind, instruction in cases:
            with self.subTest(function):
                status, out = self.run_check([function])
                self.assertEqual(status, 1, out)
                findings = [l for l in out.splitlines() if " at 0x" in l]
                self.assertEqual(len(findings), 1, out)
                self.assertIn(f": {kind} at 0x", findings[0])
                self.assertIn(f"in {function}", findings[0])
                self.assertIn(instruction, findings[0].split(".cpp:")[-1])

    def test_public_by_construction_is_not_found(self):
        for function in ("clean_lanes", "length_compare", "public_pointer_in_vector",
                         "canary_check"):
            with self.subTest(function):
                status, out = self.run_check([function])
                self.assertEqual(status, 0, out)
                self.assertIn("0 other findings", out)

    def test_reachability_follows_calls_but_not_variable_time_ones(self):
        status, out = self.run_check(["calls_callee"])
        self.assertEqual(status, 1, out)
        findings = [l for l in out.splitlines() if " at 0x" in l]
        self.assertEqual(len(findings), 1, out)
        self.assertIn("in leaky_callee", findings[0])
        self.assertNotIn("unreached_leak", out)
        self.assertNotIn("lincomb_vartime", out)

    def test_an_inlined_copy_is_secret_only_in_a_secret_caller(self):
        status, out = self.run_check(["secret_lanes"])
        findings = [l for l in out.splitlines() if " at 0x" in l]
        self.assertEqual((status, len(findings)), (1, 1), out)
        self.assertIn("in skip_if_zero (inlined into secret_lanes)", findings[0])
        status, out = self.run_check(["sink"])  # reaches neither copy
        self.assertEqual(status, 0, out)

    def test_allowed_entries_excuse_findings_and_stale_ones_fail(self):
        status, out = self.run_check(
            ["kortest_jne"], "# why\nbranch kortest_jne\n")
        self.assertEqual(status, 0, out)
        status, out = self.run_check(
            ["kortest_jne"], "branch kortest_jne\nbranch no_such_function\n")
        self.assertEqual(status, 1, out)
        self.assertIn("stale allowed entry", out)
        self.assertIn("no_such_function", out)
        status, out = self.run_check(["calls_callee"], "public leaky_callee\n")
        self.assertEqual(status, 0, out)

    def test_an_entry_that_names_nothing_fails(self):
        status, out = self.run_check(["kortest_jne", "renamed_away"])
        self.assertEqual(status, 1, out)
        self.assertIn("stale entry point: renamed_away", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
