# One site, "ridge", as a Nomad periodic batch job: a receiver on port 4001
# of a serial device server, downloaded every night in the rxlink image
# (contrib/container/Containerfile). Copy the file per site.
#
#   nomad job run rxlink-ridge.nomad.hcl
#   nomad job periodic force rxlink-ridge      # a run now
#
# The site's files (settings, phone list, summary, batch file, downloads,
# event log) live in the host volume "rxlink-ridge" of the client, declared
# in its configuration:
#
#   client { host_volume "rxlink-ridge" { path = "/srv/gps/ridge" } }
#
# The exit status is the run's result: 0 completes the allocation, any
# other status fails it (3 a selected file did not arrive, 10 + result the
# run stopped early, 1 a fatal error, 2 a bad command line) and it is
# neither restarted nor rescheduled, so a failed allocation of the job is
# the alert (nomad.nomad.job_summary.failed). The run's messages are the
# task's standard error (nomad alloc logs -stderr).
job "rxlink-ridge" {
  datacenters = ["dc1"]
  type        = "batch"

  meta {
    site = "ridge"
  }

  periodic {
    crons            = ["30 2 * * *"]
    time_zone        = "UTC"
    prohibit_overlap = true
  }

  group "download" {
    count = 1

    restart {
      attempts = 0
      mode     = "fail"
    }

    reschedule {
      attempts  = 0
      unlimited = false
    }

    volume "site" {
      type      = "host"
      source    = "rxlink-ridge"
      read_only = false
    }

    task "rxlink" {
      driver = "docker"

      config {
        image    = "registry.example.net/rxlink:5.4.0"
        args     = ["-p0", "-c", "0", "-g", "24", "-d", "240", "-md", "data/", "-h", "night"]
        work_dir = "/var/lib/rxlink"
      }

      volume_mount {
        volume      = "site"
        destination = "/var/lib/rxlink"
      }

      env {
        RXLINK_COM1    = "tcp:ds-ridge.example.net:4001"
        RXLINK_HOME    = "/var/lib/rxlink"
        RXLINK_CONSOLE = "headless"
        RXLINK_EVENTS  = "/var/lib/rxlink/events.jsonl"
      }

      # The first signal ends the run at the next safe point (summary
      # written, call ended).
      kill_signal  = "SIGTERM"
      kill_timeout = "2m"

      resources {
        cpu    = 100
        memory = 64
      }
    }
  }
}
