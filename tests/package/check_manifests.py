#!/usr/bin/python3
"""The fleet manifests in contrib/: each parses, and each keeps the contract
docs/fleet.md describes.

  check_manifests.py SOURCE_DIR DEB_FILE_NAME

- the systemd units verify (systemd-analyze, as instances), and the
  download unit's OnFailure= names the alert unit that is there;
- the Kubernetes YAML parses; its CronJob forbids overlapping runs, mounts
  the site's volume as working directory and RXLINK_HOME, reaches its
  receiver as tcp:HOST:PORT, never restarts in place and carries the exit
  status in its podFailurePolicy;
- the Nomad job parses as HCL: a periodic batch job without overlap,
  restarts or rescheduling, with the site's volume;
- the container image starts from Debian, and its COPY and apt-get lines
  install the very package scripts/package leaves in build/ (DEB_FILE_NAME),
  which the .dockerignore lets through.

Prints one line per check; exit status 1 when any failed.
"""
import fnmatch
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

import hcl
import yaml

from checks import check, finish, usage


def systemd_units(contrib):
    units = sorted(glob.glob(os.path.join(contrib, "*@.service")) + glob.glob(os.path.join(contrib, "*@.timer")))
    check(len(units) >= 3, "systemd: the download, timer and alert units are there")
    text = {os.path.basename(u): open(u).read() for u in units}
    on_failure = re.findall(r"^OnFailure=(\S+)$", text.get("rxlink@.service", ""), re.M)
    check(on_failure == ["rxlink-alert@%i.service"], "systemd: rxlink@.service has OnFailure=rxlink-alert@%i.service")
    check("rxlink-alert@.service" in text, "systemd: the alert unit OnFailure= names exists")
    analyze = shutil.which("systemd-analyze")
    if not check(analyze is not None, "systemd: systemd-analyze is installed"):
        return
    # Verified as the instances a host would run, side by side.
    with tempfile.TemporaryDirectory() as d:
        instances = []
        for name, body in text.items():
            inst = name.replace("@.", "@ridge.")
            with open(os.path.join(d, inst), "w") as f:
                f.write(body)
            instances.append(os.path.join(d, inst))
        r = subprocess.run([analyze, "verify", "--man=no"] + instances, capture_output=True, text=True)
        said = (r.stdout + r.stderr).strip()
        check(r.returncode == 0 and said == "", "systemd: systemd-analyze verify says nothing" + (": " + said if said else ""))


def kubernetes(contrib):
    files = sorted(glob.glob(os.path.join(contrib, "kubernetes", "*.yaml")))
    check(len(files) >= 1, "kubernetes: a manifest is there")
    for path in files:
        name = os.path.relpath(path, contrib)
        docs = [d for d in yaml.safe_load_all(open(path)) if d is not None]
        check(True, name + ": parses as YAML (%d documents)" % len(docs))
        kinds = {d.get("kind"): d for d in docs}
        cron = kinds.get("CronJob")
        if not check(cron is not None and cron.get("apiVersion") == "batch/v1", name + ": a batch/v1 CronJob"):
            continue
        schedule = cron["spec"]
        check(schedule.get("concurrencyPolicy") == "Forbid", name + ": concurrencyPolicy: Forbid")
        job = schedule["jobTemplate"]["spec"]
        pod = job["template"]["spec"]
        check(pod.get("restartPolicy") == "Never", name + ": restartPolicy: Never")
        containers = {c["name"]: c for c in pod["containers"]}
        c = containers.get("rxlink")
        if not check(c is not None, name + ": a container named rxlink"):
            continue
        env = {e["name"]: e.get("value") for e in c.get("env", [])}
        port = "RXLINK_COM1" if "-p0" in c.get("args", []) else "RXLINK_COM2"
        check(re.fullmatch(r"tcp:[^:\s]+:\d+", env.get(port) or "") is not None,
              name + ": the port it uses (%s) is tcp:HOST:PORT" % port)
        check(env.get("RXLINK_CONSOLE") == "headless", name + ": RXLINK_CONSOLE=headless")
        volumes = {v["name"]: v for v in pod.get("volumes", [])}
        mounts = {m["mountPath"]: m["name"] for m in c.get("volumeMounts", [])}
        home = env.get("RXLINK_HOME")
        site = mounts.get(home)
        check(site is not None and c.get("workingDir") == home,
              name + ": RXLINK_HOME and the working directory are a mounted volume")
        claim = (volumes.get(site) or {}).get("persistentVolumeClaim", {}).get("claimName")
        check(claim is not None and kinds.get("PersistentVolumeClaim", {}).get("metadata", {}).get("name") == claim,
              name + ": that volume is the site's PersistentVolumeClaim")
        rules = job.get("podFailurePolicy", {}).get("rules", [])
        codes = [r.get("onExitCodes", {}) for r in rules if r.get("action") == "FailJob"]
        check(any(x.get("containerName") == "rxlink" and x.get("operator") == "NotIn" and x.get("values") == [13]
                  for x in codes),
              name + ": podFailurePolicy fails the job at once for every status but 13")


def nomad(contrib):
    files = sorted(glob.glob(os.path.join(contrib, "nomad", "*.hcl")))
    check(len(files) >= 1, "nomad: a job is there")
    for path in files:
        name = os.path.relpath(path, contrib)
        try:
            doc = hcl.load(open(path))
        except Exception as e:  # the parser's own message says where
            check(False, name + ": parses as HCL: %s" % e)
            continue
        check(True, name + ": parses as HCL")
        (job_name, job), = doc["job"].items()
        check(job.get("type") == "batch", name + ": a batch job")
        periodic = job.get("periodic", {})
        check(bool(periodic.get("crons") or periodic.get("cron")) and periodic.get("prohibit_overlap") is True,
              name + ": periodic, prohibit_overlap = true")
        (group_name, group), = job["group"].items()
        check(group.get("restart", {}).get("attempts") == 0 and group.get("reschedule", {}).get("attempts") == 0,
              name + ": neither restarted nor rescheduled")
        (task_name, task), = group["task"].items()
        env = task.get("env", {})
        check(env.get("RXLINK_CONSOLE") == "headless" and env.get("RXLINK_HOME"), name + ": headless, with RXLINK_HOME")
        volume = task.get("volume_mount", {})
        check(volume.get("volume") in group.get("volume", {}) and volume.get("destination") == env.get("RXLINK_HOME"),
              name + ": RXLINK_HOME is the group's volume")


def logical_lines(path):
    """The instructions of a Containerfile: comments dropped, continued lines joined."""
    out, cur = [], ""
    for raw in open(path):
        line = raw.rstrip("\n")
        if not cur and line.lstrip().startswith("#"):
            continue
        if line.endswith("\\"):
            cur += line[:-1] + " "
            continue
        cur += line
        if cur.strip():
            out.append(cur.strip())
        cur = ""
    return out


def ignored(patterns, path):
    """Whether a .dockerignore excludes path (the last matching pattern wins)."""
    result = False
    for p in patterns:
        negate = p.startswith("!")
        if fnmatch.fnmatchcase(path, p.lstrip("!")):
            result = not negate
    return result


def container(source, contrib, deb_name):
    path = os.path.join(contrib, "container", "Containerfile")
    if not check(os.path.exists(path), "container: Containerfile is there"):
        return
    lines = logical_lines(path)
    froms = [l.split()[1] for l in lines if l.upper().startswith("FROM ")]
    check(len(froms) == 1 and froms[0].startswith("debian:"), "container: built from a Debian image (%s)" % froms)
    package = "build/" + deb_name
    copied = None
    for l in lines:
        words = l.split()
        if words[0].upper() == "COPY" and len(words) == 3 and fnmatch.fnmatchcase(package, words[1]):
            copied = os.path.join(words[2], os.path.basename(words[1])) if words[2].endswith("/") else words[2]
    check(copied is not None, "container: a COPY takes %s (what scripts/package leaves there)" % package)
    installs = [l for l in lines if l.upper().startswith("RUN ") and "apt-get install" in l]
    check(copied is not None and any(copied in l.split() for l in installs),
          "container: apt-get install installs the copied package (%s)" % copied)
    check(any(l.split()[0].upper() == "ENTRYPOINT" and "/usr/bin/rxlink" in l for l in lines),
          "container: the entry point is the package's /usr/bin/rxlink")
    patterns = [p.strip() for p in open(os.path.join(source, ".dockerignore")) if p.strip() and not p.startswith("#")]
    check(not ignored(patterns, package), ".dockerignore lets %s through" % package)
    check(ignored(patterns, "src/app/main.cpp") and ignored(patterns, "build/rxlink"),
          ".dockerignore keeps the rest of the tree out of the build")


def main():
    if len(sys.argv) != 3:
        return usage(__doc__)
    source, deb_name = sys.argv[1], sys.argv[2]
    contrib = os.path.join(source, "contrib")
    systemd_units(contrib)
    kubernetes(contrib)
    nomad(contrib)
    container(source, contrib, deb_name)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
